#include "platform/instancechannel.h"

#include <QCryptographicHash>
#include <QWinEventNotifier>

#include <windows.h>

namespace vorlane {

// An auto-reset event in the session's own namespace, named after the lock's path.
struct InstanceChannel::Listener
{
    HANDLE event = nullptr;
    std::unique_ptr<QWinEventNotifier> notifier;
    ~Listener()
    {
        notifier.reset();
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
    if (!listener->event)
        return false;
    listener->notifier = std::make_unique<QWinEventNotifier>(listener->event);
    connect(listener->notifier.get(), &QWinEventNotifier::activated, this,
        [this] { emit showRequested(); });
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
