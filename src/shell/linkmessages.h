#pragma once

#include "link/linkreport.h"
#include "settings/portsetting.h"

#include <QString>
#include <QSystemTrayIcon>

#include <functional>

namespace vorlane {

// The link's reports as the user sees them: each as one line on the warning channel (standard
// error; the debugger's output on Windows), and those a user must act on or would miss as a
// message at the tray icon.
class LinkMessages : public LinkReport
{
public:
    // How a message reaches the tray icon: its text and its icon.
    using Notify = std::function<void(const QString &text, QSystemTrayIcon::MessageIcon icon)>;

    explicit LinkMessages(Notify notify)
        : m_notify(std::move(notify))
    { }
    // The messages at this tray icon, while it is shown.
    static Notify at(QSystemTrayIcon *tray);

    void settingsNeeded(const std::string &step, const std::string &port, const std::string &speed,
        const LineError &error) override;
    void pollingStarted(const std::string &port, const std::string &speed) override;
    void linkLost(const std::string &reason) override;
    void linkMoving(const std::string &port, const std::string &speed) override;
    void linkUp(const std::string &port, const std::string &speed, int state, int brightness,
        bool afterTrouble) override;
    void adapterFollowed(const std::string &port, const std::string &was) override;
    void adapterAmbiguous(const std::string &was, const std::vector<std::string> &ports) override;

    // The port as the messages name it: "COM2", on Linux with its device ("COM2, /dev/ttyS1"),
    // or the device path itself.
    static QString portName(const PortSetting &port);

private:
    Notify m_notify;
};

} // namespace vorlane
