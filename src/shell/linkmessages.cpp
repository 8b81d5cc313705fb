#include "shell/linkmessages.h"

#include "platform/portname.h"
#include "settings/porttext.h"
#include "shell/localtext.h"
#include "shell/traymessages.h"

#include <QPointer>
#include <QtDebug>

namespace vorlane {

namespace {

QString onPortAtSpeed(const std::string &port, const std::string &speed)
{
    return QStringLiteral("on %1 at %2").arg(LinkMessages::portName(port), fromLocal(speed));
}

#ifdef Q_OS_LINUX
// What a user denied the device can do: join its group, when that group may read and write it;
// otherwise only the device's owner may use it as it is set up.
QString permissionHint(const std::string &port)
{
    const auto access = deviceAccess(port);
    if (!access)
        return QStringLiteral(" You may need to be in the group that owns the device.");
    if (access->groupMayReadWrite)
        return QStringLiteral(" You may need to be in the group \"%1\" that owns the device "
                              "(log in again after joining it).")
            .arg(access->group);
    return QStringLiteral(" Only the device's owner \"%1\" may open it.").arg(access->owner);
}
#endif

} // namespace

QString LinkMessages::portName(const std::string &port)
{
    const QString shown = portText(port);
    if (isDevicePath(port))
        return shown;
    const auto device = systemPortName(port);
    if (!device || *device == shown)
        return shown;
    return shown + QStringLiteral(", ") + *device;
}

void LinkMessages::settingsNeeded(const std::string &step, const std::string &port,
    const std::string &speed, const LineError &error)
{
    const QString reason = fromLocal(error.what());
    qWarning("vorlane: settings dialog opened: %s failed %s: %s", step.c_str(),
        qPrintable(onPortAtSpeed(port, speed)), qPrintable(reason));

    QString text = QStringLiteral("The controller cannot be reached %1: %2. Check the port and "
                                  "the speed, then press OK.")
                       .arg(onPortAtSpeed(port, speed), reason);
#ifdef Q_OS_LINUX
    if (error.cause() == LineError::Cause::NoPermission)
        text += permissionHint(port);
#endif
    m_notify(text, QSystemTrayIcon::Warning);
}

void LinkMessages::pollingStarted(const std::string &port, const std::string &speed)
{
    const QString where = onPortAtSpeed(port, speed);
    qWarning("vorlane: polling: no answer from the controller %s, asking again every 2.5 s",
        qPrintable(where));
    m_notify(QStringLiteral("No answer from the controller %1, still trying.").arg(where),
        QSystemTrayIcon::Information);
}

void LinkMessages::linkLost(const std::string &reason)
{
    const QString why = fromLocal(reason);
    qWarning("vorlane: link lost: %s", qPrintable(why));
    m_notify(
        QStringLiteral("The link to the controller is lost: %1. Looking for it again.").arg(why),
        QSystemTrayIcon::Warning);
}

void LinkMessages::linkUp(
    const std::string &port, const std::string &speed, int state, int brightness, bool afterTrouble)
{
    const QString where = onPortAtSpeed(port, speed);
    qWarning(
        "vorlane: link up %s: state %d, brightness %d%%", qPrintable(where), state, brightness);
    if (afterTrouble)
        m_notify(
            QStringLiteral("The controller answers %1.").arg(where), QSystemTrayIcon::Information);
}

LinkMessages::Notify LinkMessages::at(QSystemTrayIcon *tray)
{
    // The messages live as long as the icon they are shown at.
    QPointer<TrayMessages> messages(new TrayMessages(tray));
    return [messages](const QString &text, QSystemTrayIcon::MessageIcon icon) {
        if (messages)
            messages->show(text, icon);
    };
}

} // namespace vorlane
