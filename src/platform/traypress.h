#pragma once

#include <QObject>
#include <QSystemTrayIcon>

#include <functional>
#include <memory>

namespace vorlane {

// One call for the left button's press on the tray icon, and for the icon chosen from the
// keyboard. Qt reports both as QSystemTrayIcon::Trigger, but not at the same moment everywhere:
// on X11 at the press, on Windows at the release (it answers the shell's NIN_SELECT, which comes
// after WM_LBUTTONUP). On Windows this watches the messages of the window that Qt keeps for the
// icon, calls at WM_LBUTTONDOWN and drops the Trigger that the release brings.
//
// The second press of a double click is no press (Qt reports it as DoubleClick), and the right
// button only opens the icon's menu, which Qt does by itself.
class TrayPress : public QObject
{
public:
    // A child of the icon; `pressed` runs in the GUI thread, and what it throws is logged.
    TrayPress(QSystemTrayIcon *icon, std::function<void()> pressed);
    ~TrayPress() override;

    // Call after each show() of the icon: on Windows, the icon's window exists from then on.
    // Where that window cannot be watched, the release's Trigger stands in for the press.
    void iconShown();

private:
    struct Watch;

    void trayActivated(QSystemTrayIcon::ActivationReason reason);
    void press();

    std::function<void()> m_pressed;
    std::unique_ptr<Watch> m_watch;
};

} // namespace vorlane
