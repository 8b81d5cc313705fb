#include "platform/traypress.h"

#include "platform/handlerguard.h"

namespace vorlane {

// Qt's own tray icon (the XEmbed one on X11) reports Trigger at the left button's press.
struct TrayPress::Watch
{ };

TrayPress::TrayPress(QSystemTrayIcon *icon, std::function<void()> pressed)
    : QObject(icon)
    , m_pressed(std::move(pressed))
{
    connect(icon, &QSystemTrayIcon::activated, this,
        [this](QSystemTrayIcon::ActivationReason reason) { trayActivated(reason); });
}

TrayPress::~TrayPress() = default;

void TrayPress::iconShown() { }

void TrayPress::trayActivated(QSystemTrayIcon::ActivationReason reason)
{
    if (reason == QSystemTrayIcon::Trigger)
        press();
}

void TrayPress::press()
{
    runGuarded("the tray icon's press", m_pressed);
}

} // namespace vorlane
