#include "shell/traymessages.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>
#include <QWindow>

namespace vorlane {

namespace {

constexpr int PollMs = 50;

// The toolkit's own widgets for an icon in an XEmbed tray and for a message shown at it (X11).
// Elsewhere (Windows, a tray reached over D-Bus) the system itself places both and neither
// exists.
QWidget *toolkitWindow(const char *className)
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w->inherits(className))
            return w;
    }
    return nullptr;
}

} // namespace

TrayMessages::TrayMessages(QSystemTrayIcon *tray)
    : QObject(tray)
    , m_tray(tray)
{
    m_poll.setInterval(PollMs);
    connect(&m_poll, &QTimer::timeout, this, &TrayMessages::showWhenPlaced);
    qApp->installEventFilter(this);
}

TrayMessages::~TrayMessages()
{
    qApp->removeEventFilter(this);
}

bool TrayMessages::iconPlaced(const QSystemTrayIcon *tray)
{
    if (!tray || !tray->isVisible())
        return false;
    // An XEmbed icon stands at the top left corner of the screen, unmapped, until the tray has
    // taken it in; the tray maps it where it belongs.
    if (QWidget *icon = toolkitWindow("QSystemTrayIconSys")) {
        const QWindow *window = icon->windowHandle();
        return window && window->isExposed() && tray->geometry().isValid();
    }
    return true;
}

void TrayMessages::show(const QString &text, QSystemTrayIcon::MessageIcon icon)
{
    if (!m_tray || !m_tray->isVisible() || !QSystemTrayIcon::isSystemTrayAvailable())
        return;
    m_waiting = Message { text, icon };
    m_waitedMs = 0;
    showWhenPlaced();
}

void TrayMessages::showWhenPlaced()
{
    if (!m_waiting || !m_tray) {
        m_poll.stop();
        return;
    }
    if (!iconPlaced(m_tray) && m_waitedMs < PlaceWaitMs) {
        m_waitedMs += PollMs;
        m_poll.start();
        return;
    }
    m_poll.stop();
    const Message message = *m_waiting;
    m_waiting.reset();
    showNow(message);
}

void TrayMessages::showNow(const Message &message)
{
    if (m_tray && m_tray->isVisible())
        m_tray->showMessage(QStringLiteral("Vorlane"), message.text, message.icon, ShownMs);
}

bool TrayMessages::eventFilter(QObject *watched, QEvent *event)
{
    // A window of the program coming up, or coming to the front (where a window manager has
    // just stacked it), goes under a message that is up.
    if (event->type() == QEvent::Show || event->type() == QEvent::WindowActivate) {
        auto *window = qobject_cast<QWidget *>(watched);
        if (window && window->isWindow() && window->windowType() != Qt::ToolTip
            && window->windowType() != Qt::Popup) {
            if (QWidget *message = toolkitWindow("QBalloonTip"); message && message->isVisible())
                message->raise();
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace vorlane
