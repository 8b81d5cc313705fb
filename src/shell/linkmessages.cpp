/*
 * Turns each report about the link into one warning-channel line and, where the user should see
 * it, a tray message passed to m_notify. Texts are built as QString from the local 8-bit strings,
 * with onPortAtSpeed() supplying the shared "on COM2 at 9600" wording, and the log line goes out
 * before the tray message. The class keeps no state besides m_notify; at() builds one that shows
 * its messages at a tray icon.
 */
#include "shell/linkmessages.h"

#include "platform/portname.h"
#include "shell/localtext.h"
#include "shell/traymessages.h"

#include <QPointer>
#include <QStringList>
#include <QtDebug>

namespace vorlane {

namespace {

QString onPortAtSpeed(const PortSetting &port, const std::string &speed)
{
    // Passing both values to one arg() call replaces the markers in a single pass, so a "%2"
    // inside a port name is left as it is.
    return QStringLiteral("on %1 at %2").arg(LinkMessages::portName(port), fromLocal(speed));
}

// What a user denied the device can do: join its group, when that group may read and write it;
// otherwise only the device's owner may use it as it is set up. Nothing where the system has no
// owners and groups of devices, or the device's cannot be found out.
QString permissionHint(const PortSetting &port)
{
    const auto access = deviceAccess(port);
    if (!access)
        return {};
    // Both hints begin with a space because settingsNeeded() appends them to a finished sentence.
    if (access->groupMayReadWrite)
        return QStringLiteral(" You may need to be in the group \"%1\" that owns the device "
                              "(log in again after joining it).")
            .arg(access->group);
    return QStringLiteral(" Only the device's owner \"%1\" may open it.").arg(access->owner);
}

// A line of standard error as the tray shows it: a capital first and a full stop.
QString asSentence(const QString &line)
{
    return line.left(1).toUpper() + line.mid(1) + QLatin1Char('.');
}

} // namespace

QString LinkMessages::portName(const PortSetting &port)
{
    const QString shown = portText(port);
    if (port.isDevicePath())
        return shown;
    const auto device = systemPortName(port);
    // Adds the device only where it says something new, so a system that names it just like the
    // setting gives "COM2" and not "COM2, COM2".
    if (!device || *device == shown)
        return shown;
    return shown + QStringLiteral(", ") + *device;
}

void LinkMessages::settingsNeeded(const std::string &step, const std::string &portText,
    const std::string &speed, const LineError &error)
{
    // The parameter portText hides the function of that name in this body, so the port is worded
    // through onPortAtSpeed() and portName().
    const PortSetting port(portText);
    const QString reason = fromLocal(error.what());
    qWarning("vorlane: settings dialog opened: %s failed %s: %s", step.c_str(),
        qPrintable(onPortAtSpeed(port, speed)), qPrintable(reason));

    QString text = QStringLiteral("The controller cannot be reached %1: %2. Check the port and "
                                  "the speed, then press OK.")
                       .arg(onPortAtSpeed(port, speed), reason);
    // The hint follows only a refusal of access; owners and groups would not explain other causes.
    if (error.cause() == LineError::Cause::NoPermission)
        text += permissionHint(port);
    m_notify(text, QSystemTrayIcon::Warning);
}

void LinkMessages::pollingStarted(const std::string &port, const std::string &speed)
{
    const QString where = onPortAtSpeed(PortSetting(port), speed);
    // The 2.5 s is plain text, not a value taken from the polling itself, so the two must be kept
    // in step by hand.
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

void LinkMessages::linkMoving(const std::string &port, const std::string &speed)
{
    const QString where = onPortAtSpeed(PortSetting(port), speed);
    qWarning("vorlane: other settings confirmed: looking for the controller %s", qPrintable(where));
    m_notify(QStringLiteral("Connecting to the controller %1.").arg(where),
        QSystemTrayIcon::Information);
}

void LinkMessages::linkUp(
    const std::string &port, const std::string &speed, int state, int brightness, bool afterTrouble)
{
    const QString where = onPortAtSpeed(PortSetting(port), speed);
    qWarning(
        "vorlane: link up %s: state %d, brightness %d%%", qPrintable(where), state, brightness);
    // A link that comes up without earlier trouble is logged but not announced at the tray.
    if (afterTrouble)
        m_notify(
            QStringLiteral("The controller answers %1.").arg(where), QSystemTrayIcon::Information);
}

void LinkMessages::adapterFollowed(const std::string &port, const std::string &was)
{
    const QString text = QStringLiteral("found the controller's adapter on %1 (was %2)")
                             .arg(portText(PortSetting(port)), portText(PortSetting(was)));
    // The text goes in as an argument, not as the format, so a percent sign in a device path is
    // printed as it is.
    qWarning("vorlane: %s", qPrintable(text));
    m_notify(asSentence(text), QSystemTrayIcon::Information);
}

void LinkMessages::adapterAmbiguous(const std::string &was, const std::vector<std::string> &ports)
{
    QStringList names;
    for (const std::string &port : ports)
        names << portText(PortSetting(port));
    const QString text
        = QStringLiteral("the controller's adapter is not on %1, and adapters like it are on "
                         "%2: none of them is used")
              .arg(portText(PortSetting(was)), names.join(QStringLiteral(", ")));
    qWarning("vorlane: %s", qPrintable(text));
    m_notify(asSentence(text) + QStringLiteral(" Choose the port in the settings."),
        QSystemTrayIcon::Warning);
}

LinkMessages::Notify LinkMessages::at(QSystemTrayIcon *tray)
{
    // The messages live as long as the icon they are shown at.
    QPointer<TrayMessages> messages(new TrayMessages(tray));
    // The returned function may outlive the icon. The QPointer copied into it turns null when the
    // tray icon deletes its child, and later messages are then dropped.
    return [messages](const QString &text, QSystemTrayIcon::MessageIcon icon) {
        if (messages)
            messages->show(text, icon);
    };
}

} // namespace vorlane
