#include "platform/instancelock.h"

#include <QCoreApplication>
#include <QDir>
#include <QSet>
#include <QStandardPaths>

namespace vorlane {

namespace {

// The user's name as it may appear in a file name.
QString userNameForFile()
{
    QString name = qEnvironmentVariable("USER");
    if (name.isEmpty())
        name = qEnvironmentVariable("USERNAME");
    QString safe;
    for (const QChar c : name) {
        const bool plain = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')
            || (c >= u'0' && c <= u'9') || c == u'.' || c == u'_' || c == u'-';
        safe += plain ? c : QChar(u'_');
    }
    return safe.isEmpty() ? QStringLiteral("user") : safe;
}

// The lock files this process holds itself.
QSet<QString> &heldHere()
{
    static QSet<QString> held;
    return held;
}

} // namespace

QString InstanceLock::defaultPath()
{
    // The runtime folder is the user's own (Qt checks its owner and mode). Without one, the
    // user's cache folder under the home folder, where no other user can create the lock
    // first; the shared temporary folder only as a last resort.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty()) {
        folder = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
        if (!folder.isEmpty() && !QDir().mkpath(folder))
            folder.clear();
    }
    if (folder.isEmpty())
        folder = QDir::tempPath();
    return QDir(folder).filePath(QStringLiteral("vorlane-%1.lock").arg(userNameForFile()));
}

InstanceLock::InstanceLock(const QString &path)
    : m_lock(std::make_unique<QLockFile>(path))
{
    // Never stale by age: the program holds its lock for as long as it runs. A lock whose
    // process has died is still taken over, by its process id.
    m_lock->setStaleLockTime(0);
}

InstanceLock::~InstanceLock()
{
    unlock();
}

bool InstanceLock::tryLock()
{
    if (takeLock())
        return true;
    if (m_lock->error() != QLockFile::LockFailedError) {
        // No lock file can be made there at all: running unguarded beats not running, silently.
        qWarning(
            "vorlane: cannot create the instance lock %s; running without it", qPrintable(path()));
        return true;
    }
    // A program that died may have left its lock under the very process id this start was
    // given: Windows hands out ids again soon, Wine at once, and so do containers. That lock
    // looks held by a live program (this one), yet nobody holds it unless this process does.
    qint64 pid = 0;
    QString host, app;
    if (m_lock->getLockInfo(&pid, &host, &app) && pid == QCoreApplication::applicationPid()
        && !heldHere().contains(path()) && m_lock->removeStaleLockFile())
        return takeLock();
    return false;
}

bool InstanceLock::takeLock()
{
    if (!m_lock->tryLock(0))
        return false;
    heldHere().insert(path());
    return true;
}

void InstanceLock::unlock()
{
    if (m_lock->isLocked())
        heldHere().remove(path());
    m_lock->unlock();
}

} // namespace vorlane
