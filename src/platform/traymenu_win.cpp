#include "platform/traymenu.h"

#include <QMenu>
#include <QSystemTrayIcon>

#include <QCursor>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>

namespace vorlane {

namespace {

// How long the menu waits for the program to lose the foreground, at most.
constexpr int DeactivationWaitMs = 250;

// A click in the notification area makes the shell the foreground program, so a window of ours
// that was active (the main window just shown from the tray) goes inactive; and the toolkit
// closes every popup menu when its program goes inactive. The deactivation and the icon's menu
// request come from the same click: a menu opened on the request is often closed again at once,
// and the user's right click seems to do nothing. So the menu opens once the program is
// inactive, at once when it already is.
class DeferredTrayMenu : public QObject
{
public:
    DeferredTrayMenu(QSystemTrayIcon *tray, QMenu *menu)
        : QObject(tray)
        , m_menu(menu)
    {
        m_fallback.setSingleShot(true);
        m_fallback.setInterval(DeactivationWaitMs);
        connect(&m_fallback, &QTimer::timeout, this, &DeferredTrayMenu::openPending);
        connect(qApp, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) {
                if (state != Qt::ApplicationActive)
                    openPending();
            });
        connect(tray, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::Context)
                    request(QCursor::pos());
            });
    }

private:
    void request(QPoint at)
    {
        m_at = at;
        m_pending = true;
        if (QGuiApplication::applicationState() != Qt::ApplicationActive)
            openPending();
        else
            m_fallback.start();
    }
    void openPending()
    {
        if (!m_pending)
            return;
        m_pending = false;
        m_fallback.stop();
        if (m_menu && !m_menu->isVisible())
            m_menu->popup(m_at);
    }

    QPointer<QMenu> m_menu;
    QTimer m_fallback;
    QPoint m_at;
    bool m_pending = false;
};

} // namespace

void attachTrayMenu(QSystemTrayIcon *tray, QMenu *menu)
{
    new DeferredTrayMenu(tray, menu);
}

} // namespace vorlane
