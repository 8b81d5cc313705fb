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
    // The default place: "vorlane-<user>.lock" in the user's runtime folder, which other users
    // cannot write to; the temporary folder where there is none.
    static QString defaultPath();

    explicit InstanceLock(const QString &path = defaultPath());
    ~InstanceLock();

    // True when this process now holds the lock; false when another running program holds it
    // or the lock file cannot be made. Never waits.
    bool tryLock();
    void unlock();

    QString path() const { return m_lock->fileName(); }

private:
    std::unique_ptr<QLockFile> m_lock;
};

} // namespace vorlane
