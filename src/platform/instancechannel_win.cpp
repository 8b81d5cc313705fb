#include "platform/instancechannel.h"

#include <QCryptographicHash>
#include <QMetaObject>

#include <thread>

#include <windows.h>

namespace vorlane {

// An auto-reset event in the session's own namespace, named after the lock's path. A thread of
// the channel's own waits on it with no timeout (a notifier of the toolkit waits through the
// system's thread pool, whose worker under Wine wakes every 5 s for as long as the wait lasts)
// and hands each request to the channel's thread.
struct InstanceChannel::Listener
{
    HANDLE event = nullptr;
    HANDLE stop = nullptr;
    std::thread waiter;
    ~Listener()
    {
        if (waiter.joinable()) {
            SetEvent(stop);
            waiter.join();
        }
        if (stop)
            CloseHandle(stop);
        if (event)
            CloseHandle(event);
    }
};

namespace {

std::wstring eventName(const QString &lockPath)
{
    const QByteArray hash
        = QCryptographicHash::hash(lockPath.toLower().toUtf8(), QCryptographicHash::Sha1).toHex();
    return (QStringLiteral("Local\\vorlane-show-") + QString::fromLatin1(hash)).toStdWString();
}

} // namespace

bool InstanceChannel::listen()
{
    auto listener = std::make_unique<Listener>();
    listener->event = CreateEventW(nullptr, FALSE, FALSE, eventName(m_name).c_str());
    listener->stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!listener->event || !listener->stop)
        return false;
    listener->waiter = std::thread([this, stop = listener->stop, event = listener->event] {
        const HANDLE waitOn[] = { stop, event };
        while (WaitForMultipleObjects(2, waitOn, FALSE, INFINITE) == WAIT_OBJECT_0 + 1) {
            // Queued to the channel: dropped if the channel is gone before it runs.
            QMetaObject::invokeMethod(
                this, [this] { emit showRequested(); }, Qt::QueuedConnection);
        }
    });
    m_listener = std::move(listener);
    return true;
}

bool InstanceChannel::askToShow() const
{
    HANDLE event = OpenEventW(EVENT_MODIFY_STATE, FALSE, eventName(m_name).c_str());
    if (!event)
        return false;
    const bool set = SetEvent(event) != 0;
    CloseHandle(event);
    return set;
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
