#pragma once

#include <QLockFile>
#include <QString>

#include <memory>

namespace vorlane {

// One running program per user: a lock file in the user's runtime (or temporary) folder.
// A lock left behind by a program that died does not stop the next start.
class InstanceLock
{
public:
    // The default place: per user, not writable by other users.
    static QString defaultPath();

    explicit InstanceLock(const QString &path = defaultPath());
    ~InstanceLock();

    // True when this process now holds the lock; false when another running program holds it.
    bool tryLock();
    void unlock();

private:
    std::unique_ptr<QLockFile> m_lock;
};

} // namespace vorlane
