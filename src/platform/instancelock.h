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
    // cannot write to; else the user's cache folder; the temporary folder as a last resort.
    static QString defaultPath();

    explicit InstanceLock(const QString &path = defaultPath());
    ~InstanceLock();

    // False only when another running program holds the lock. When no lock file can be made
    // at all (a folder without write permission), the program is not kept from running: true,
    // with a warning. Never waits.
    bool tryLock();
    void unlock();

    QString path() const { return m_lock->fileName(); }

private:
    bool takeLock();

    std::unique_ptr<QLockFile> m_lock;
};

} // namespace vorlane
