#include "platform/sessionend.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QWindow>

#include <windows.h>

namespace vorlane {

// Windows tells the end of a session to every top-level window: WM_QUERYENDSESSION asks, and
// WM_ENDSESSION with wParam TRUE says that it ends now (after it returns the process may be
// ended at any moment). A hidden top-level window makes sure that the program has one to be
// told, also while its main window has never been shown.
struct SessionEnd::Watch : QAbstractNativeEventFilter
{
    explicit Watch(SessionEnd &owner)
        : owner(owner)
    { }

    bool nativeEventFilter(const QByteArray &type, void *message, qintptr *) override
    {
        if (type != "windows_generic_MSG")
            return false;
        const MSG *msg = static_cast<const MSG *>(message);
        if (msg->message == WM_ENDSESSION && msg->wParam == TRUE && !ending) {
            ending = true;
            emit owner.endRequested(QStringLiteral("the end of the session"));
        }
        return false;
    }

    SessionEnd &owner;
    QWindow window;
    bool ending = false;
};

SessionEnd::SessionEnd(QObject *parent)
    : QObject(parent)
    , m_watch(std::make_unique<Watch>(*this))
{
    m_watch->window.setFlags(Qt::Tool);
    m_watch->window.create();
    QCoreApplication::instance()->installNativeEventFilter(m_watch.get());
}

SessionEnd::~SessionEnd()
{
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(m_watch.get());
}

} // namespace vorlane
