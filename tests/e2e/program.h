#pragma once

#include "desktop.h"

#include <QByteArray>
#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace e2e {

// A control's place on its window, given in twips as the forms are laid out (15 a pixel).
constexpr QRect twips(int left, int top, int width, int height)
{
    return QRect(left / 15, top / 15, width / 15, height / 15);
}

// The windows' client areas, as the forms give them.
constexpr QSize Form1Client(129, 209);
constexpr QSize Form2Client(193, 97);

namespace Form1Place {
constexpr QRect Command1 = twips(240, 2640, 855, 255);
constexpr QRect Command2 = twips(240, 2280, 855, 255);
constexpr QRect Command3 = twips(360, 360, 855, 255);
constexpr QRect Command4 = twips(360, 720, 855, 255);
constexpr QRect Command5 = twips(360, 1080, 855, 255);
constexpr QRect Slider1 = twips(1200, 360, 675, 2775);
// Each output's two lamp pictures lie on one spot.
constexpr QRect LedLamp = twips(120, 360, 210, 210);
constexpr QRect MonitorLamp = twips(120, 720, 210, 210);
constexpr QRect KeyboardLamp = twips(120, 1080, 210, 210);
} // namespace Form1Place

namespace Form2Place {
constexpr QRect Combo1 = twips(240, 360, 1095, 315);
constexpr QRect Combo2 = twips(1560, 360, 1095, 315);
constexpr QRect Command1 = twips(240, 840, 2415, 375);
} // namespace Form2Place

// The program, copied into a folder of its own with the Settings.ini the test gives it, and
// started on the test's display. Its instance lock lives in the runtime folder given, so
// programs of other tests and people do not count as a second start.
//
// When VORLANE_PROGRAM names a Windows program (vorlane.exe), the folder it lies in is copied
// whole (the portable folder, DLLs included) and it runs under Wine, in a Wine prefix that
// belongs to the runtime folder (made from VORLANE_WINE_TEMPLATE with VORLANE_WINE_SH), so the
// per-user lock is shared by the programs of one runtime folder as it is on Linux. Serial
// devices reach it as COM ports of that prefix.
class Program
{
public:
    // Whether the tests run the Windows build under Wine.
    static bool onWine();

    Program(const Desktop &desktop, const QString &folder, const QString &runtimeFolder);
    ~Program();
    Program(const Program &) = delete;
    Program &operator=(const Program &) = delete;

    // Copies the program into its folder.
    bool install(QString *error);
    QString folder() const { return m_folder; }
    QString settingsPath() const;
    bool writeSettings(const QByteArray &text) const;
    // The port as Settings.ini names this device for the program: the path itself, or under
    // Wine the number of a COM port mapped to it.
    QString portFor(const QString &device);
    // What a user types in the port box to choose it: the path, or "COM" and its number.
    QString typedPortFor(const QString &device);
    // The file as it is now; nothing when there is none.
    std::optional<QByteArray> settings() const;

    // Starts the program with these arguments, through the launcher when one is set: its
    // program and arguments, followed by the program's path (for example setpriv with the
    // capabilities to drop).
    bool start(QString *error, const QStringList &arguments = {});
    void setLauncher(const QStringList &launcher) { m_launcher = launcher; }
    // A variable of the program's environment, for the next start.
    void setEnvironment(const QString &name, const QString &value)
    {
        m_extraEnv.insert(name, value);
    }
    bool isRunning() const { return m_process->state() != QProcess::NotRunning; }
    bool waitForExit(int timeoutMs = 10000);
    QProcess::ExitStatus exitStatus() const { return m_process->exitStatus(); }
    int exitCode() const { return m_process->exitCode(); }
    // The process, for a signal (the Linux build; under Wine it is Wine's launcher).
    qint64 processId() const { return m_process->processId(); }
    QString runtimeFolder() const { return m_runtimeFolder; }
    // Under Wine: the Wine prefix the program runs in.
    QString winePrefix() const { return prefix(); }
    // What the program printed, for a failure report.
    QString output() const;

    // Its windows, found on the display. A window the program has not made yet, or has
    // discarded, is not found.
    std::optional<Window> mainWindow() const;
    std::optional<Window> settingsWindow() const;
    std::optional<Window> popupMenu() const;
    std::optional<Window> trayIcon() const;
    // How many icons of the program sit in the tray.
    int trayIconCount() const;
    // How the tray icon looks right now.
    TrayLook trayLook() const;
    // The main window's lamps for "3W Led", "Monitor" and "Keyboard": 'L' lit, '-' unlit;
    // empty when the window cannot be seen.
    QString lamps() const;
    bool mainWindowShown() const;

    // A click in the middle of a control on the window.
    bool click(const Window &window, const QRect &place, int button = 1) const;
    // Left or right click on the tray icon.
    bool clickTray(int button) const;
    // A right click on the tray icon, and the popup menu showing. Under Wine a click while a
    // tray message is up only closes the message: then the user clicks once more.
    bool openPopup() const;

private:
    std::optional<Window> topLevel(const QString &name) const;
    // Where the client area of one of the program's windows begins on the screen. Under Wine,
    // with no window manager, Wine draws the frame and the caption inside the X window.
    QPoint clientOrigin(const Window &window) const;
    QList<Window> trayIcons() const;
    bool makePrefix(QString *error);
    QString prefix() const;

    const Desktop &m_desktop;
    QString m_folder;
    QString m_runtimeFolder;
    std::unique_ptr<QProcess> m_process;
    QStringList m_launcher;
    QProcessEnvironment m_extraEnv;
    mutable QByteArray m_output;
    bool m_madePrefix = false;
};

} // namespace e2e
