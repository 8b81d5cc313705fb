#pragma once

#include <QImage>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace e2e {

// Polls until done() holds or the deadline passes, letting events run in between. The deadline
// only guards against a hang; nothing is measured.
bool waitUntil(const std::function<bool()> &done, int timeoutMs = 10000);

// Starts a child process that dies with the test, also when the test itself is killed.
void launch(QProcess &process, const QString &program, const QStringList &arguments,
    const QProcessEnvironment &environment);

// Ends a child: a polite signal, then a kill if it does not go.
void stop(QProcess &process);

// A window as the X server lists it, with its place on the screen.
struct Window
{
    quint32 id = 0;
    QString name; // WM_NAME; empty when it has none
    QString instance; // the first part of WM_CLASS ("vorlane", "vorlane.exe"); may be empty
    QRect geometry; // on the screen
    quint32 parent = 0; // 0 for a top-level window
    quint32 topLevel = 0; // the top-level window it lies in; itself for a top-level window
};

// A private X server (Xvfb on a display it picks itself) with trayer as its tray. No window
// manager: windows sit where the program puts them, and focus follows the pointer.
class Desktop
{
public:
    Desktop();
    ~Desktop();
    Desktop(const Desktop &) = delete;
    Desktop &operator=(const Desktop &) = delete;

    // Where the tray's panel stands, or no tray at all; set before start.
    enum class Tray { TopRight, BottomRight, None };
    void setTray(Tray tray) { m_tray = tray; }

    // Starts the server and the tray and waits until the tray's panel shows.
    bool start(QString *error);

    QString display() const { return m_display; }
    // A plain environment for a client of this display: no session bus, no desktop theme.
    QProcessEnvironment environment() const;

    // Runs an X tool against this display; its standard output, or nothing when it fails.
    std::optional<QByteArray> tool(const QString &program, const QStringList &arguments) const;

    // Top-level windows first, each the one in front of those after it, their children after
    // each.
    QList<Window> windows() const;
    std::optional<Window> trayPanel() const;
    bool isViewable(quint32 id) const;
    // Whether the window bypasses window management, as popups and tool tips do.
    bool isOverrideRedirect(quint32 id) const;
    // The window's _NET_WM_WINDOW_TYPE names, such as "_NET_WM_WINDOW_TYPE_UTILITY".
    QStringList windowTypes(quint32 id) const;
    // The window's pixels as the screen shows them; a null image when it cannot be read.
    QImage grab(quint32 id) const;

    bool click(QPoint at, int button = 1) const;
    // Keys by their X names ("Down", "ctrl+a", "Page_Up"), one after the other.
    bool key(const QStringList &keys) const;
    bool type(const QString &text) const;
    // Puts the pointer where it covers nothing and shows no tool tip.
    bool movePointerAway() const;

    // What the server and the tray printed, for a failure report.
    QString output() const;

private:
    std::unique_ptr<QProcess> m_xvfb;
    std::unique_ptr<QProcess> m_trayer;
    QString m_display;
    Tray m_tray = Tray::TopRight;
    QByteArray m_xvfbOutput;
    mutable QByteArray m_serverLog;
    mutable QByteArray m_trayLog;
};

// How the tray shows the program: the plain bulb, or the bulb with its red cross.
enum class TrayLook { Unknown, Offline, Online };
TrayLook trayLook(const QImage &icon);

// Whether the lamp picture at this place on the window is the lit one.
bool lampLit(const QImage &window, const QRect &place);

} // namespace e2e
