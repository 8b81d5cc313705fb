#include "platform/instancechannel.h"

#include <QFile>
#include <QSocketNotifier>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vorlane {

// A named pipe beside the lock, held open for reading and writing by the running program (so
// it never sees an end of file and never blocks); a second start writes one byte into it.
struct InstanceChannel::Listener
{
    QByteArray path;
    int fd = -1;
    std::unique_ptr<QSocketNotifier> notifier;
    ~Listener()
    {
        notifier.reset();
        if (fd < 0)
            return;
        // Only the pipe that this program made goes: the very file that it holds open.
        struct stat held, named;
        if (::fstat(fd, &held) == 0 && ::lstat(path.constData(), &named) == 0
            && held.st_dev == named.st_dev && held.st_ino == named.st_ino)
            ::unlink(path.constData());
        ::close(fd);
    }
};

namespace {

QByteArray pipePath(const QString &lockPath)
{
    return QFile::encodeName(lockPath + QStringLiteral(".show"));
}

// Opens the pipe only if it is a named pipe of this user's; never follows a link.
int openPipe(const QByteArray &path, int mode)
{
    const int fd = ::open(path.constData(), mode | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode) || st.st_uid != ::getuid()) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

bool InstanceChannel::listen()
{
    const QByteArray path = pipePath(m_name);
    // The lock is held, so whatever lies there is a left-over of an earlier run.
    ::unlink(path.constData());
    if (::mkfifo(path.constData(), 0600) != 0)
        return false;
    auto listener = std::make_unique<Listener>();
    listener->path = path;
    listener->fd = openPipe(path, O_RDWR);
    if (listener->fd < 0)
        return false;
    listener->notifier = std::make_unique<QSocketNotifier>(listener->fd, QSocketNotifier::Read);
    const int fd = listener->fd;
    connect(listener->notifier.get(), &QSocketNotifier::activated, this, [this, fd] {
        char bytes[64];
        bool asked = false;
        while (::read(fd, bytes, sizeof bytes) > 0)
            asked = true;
        if (asked)
            emit showRequested();
    });
    m_listener = std::move(listener);
    return true;
}

bool InstanceChannel::askToShow() const
{
    const int fd = openPipe(pipePath(m_name), O_WRONLY);
    if (fd < 0)
        return false; // no program listens
    const char byte = 's';
    const bool written = ::write(fd, &byte, 1) == 1;
    ::close(fd);
    return written;
}

InstanceChannel::InstanceChannel(const QString &lockPath, QObject *parent)
    : QObject(parent)
    , m_name(lockPath)
{ }

InstanceChannel::~InstanceChannel() = default;

void InstanceChannel::stopListening()
{
    m_listener.reset();
}

} // namespace vorlane
