/*
 * Installs the program under test, starts it and observes it from outside, either natively or
 * under Wine; the ending of VORLANE_PROGRAM decides which. install() has to come first, because
 * start() runs the copy it makes and, under Wine, portFor() adds links to the prefix it prepares.
 * The questions about windows, menu and tray icons walk the desktop's window list anew at each
 * call and tell windows apart by name, class and type. The looks of the icon and the lamps come
 * from grabbed pixels.
 */
#include "program.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace e2e {

// A Desktop cannot be copied, so m_desktop refers to the caller's object, which must outlive this
// one.
Program::Program(const Desktop &desktop, const QString &folder, const QString &runtimeFolder)
    : m_desktop(desktop)
    , m_folder(folder)
    , m_runtimeFolder(runtimeFolder)
    , m_process(std::make_unique<QProcess>())
{
    m_process->setProcessChannelMode(QProcess::MergedChannels);
}

Program::~Program()
{
    stop(*m_process);
    // Only the object that made the prefix shuts its Wine server down; one that found the prefix
    // in place leaves it running for the others.
    if (m_madePrefix) {
        // What Wine still runs in the prefix (its server, its shell) ends with the test.
        QProcess end;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("WINEPREFIX"), prefix());
        end.setProcessEnvironment(env);
        end.start(QStringLiteral("wineserver"), { QStringLiteral("-k") });
        end.waitForFinished(10000);
    }
}

bool Program::onWine()
{
    return qEnvironmentVariable("VORLANE_PROGRAM")
        .endsWith(QLatin1String(".exe"), Qt::CaseInsensitive);
}

QString Program::prefix() const
{
    return QDir(m_runtimeFolder).filePath(QStringLiteral("wine"));
}

bool Program::makePrefix(QString *error)
{
    // system.reg marks a prefix that is already there, for instance from another Program with the
    // same runtime folder. m_madePrefix then stays false.
    if (QFileInfo::exists(QDir(prefix()).filePath(QStringLiteral("system.reg"))))
        return true;
    const QString helpers = qEnvironmentVariable("VORLANE_WINE_SH");
    const QString templ = qEnvironmentVariable("VORLANE_WINE_TEMPLATE");
    if (helpers.isEmpty() || templ.isEmpty()) {
        *error = QStringLiteral("VORLANE_WINE_SH and VORLANE_WINE_TEMPLATE must name the Wine "
                                "helpers and a prefix to copy");
        return false;
    }
    QProcess copy;
    // The argument after the script text becomes $0, so $1 is the helper script, $2 the template
    // and $3 the new prefix. Passing the paths as arguments keeps blanks in them from splitting
    // the command.
    copy.start(QStringLiteral("bash"),
        { QStringLiteral("-c"), QStringLiteral("source \"$1\" && wine_prefix \"$2\" \"$3\""),
            QStringLiteral("wine.sh"), helpers, templ, prefix() });
    if (!copy.waitForFinished(60000) || copy.exitCode() != 0) {
        *error = QStringLiteral("cannot make the Wine prefix: ")
            + QString::fromLocal8Bit(copy.readAllStandardError());
        return false;
    }
    m_madePrefix = true;
    return true;
}

// Under Wine the result is the bare number, such as "5"; natively it is the device path unchanged.
QString Program::portFor(const QString &device)
{
    if (!onWine())
        return device;
    // The first COM number of this prefix that is still free.
    const QDir devices(QDir(prefix()).filePath(QStringLiteral("dosdevices")));
    int n = 5;
    // If com5 already leads to another device and com6 is free, the device gets com6 and the
    // result is "6"; asking again finds that link and gives "6" without making a new one. A link
    // whose target has gone still holds its number. absoluteFilePath does not follow links, so a
    // simulator's link is stored under its own stable path.
    while (QFileInfo(devices.filePath(QStringLiteral("com%1").arg(n))).isSymLink()) {
        if (QFileInfo(devices.filePath(QStringLiteral("com%1").arg(n))).symLinkTarget()
            == QFileInfo(device).absoluteFilePath())
            return QString::number(n);
        ++n;
    }
    QFile::link(
        QFileInfo(device).absoluteFilePath(), devices.filePath(QStringLiteral("com%1").arg(n)));
    return QString::number(n);
}

QString Program::typedPortFor(const QString &device)
{
    // The form a user types: "COM5" where portFor() gives "5".
    return onWine() ? QStringLiteral("COM") + portFor(device) : device;
}

bool Program::install(QString *error)
{
    const QString program = qEnvironmentVariable("VORLANE_PROGRAM");
    if (program.isEmpty()) {
        *error = QStringLiteral("VORLANE_PROGRAM does not name the program");
        return false;
    }
    // The runtime folder must be the user's alone, or the toolkit will not use it.
    const auto privateFolder = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    // The order matters: permissions can only be set once the folder exists. mkpath also succeeds
    // for a folder that is already there, so install() can be repeated.
    if (!QDir().mkpath(m_folder) || !QDir().mkpath(m_runtimeFolder)
        || !QFile::setPermissions(m_runtimeFolder, privateFolder)) {
        *error = QStringLiteral("cannot make the folders in ") + m_folder;
        return false;
    }
    if (onWine()) {
        // The portable folder as a user unpacks it: every file beside the program.
        const QDir from = QFileInfo(program).absoluteDir();
        QDirIterator it(from.path(), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString source = it.next();
            // The path relative to the source folder keeps subfolders in place. Files already in
            // the target stay as they are, so a repeated install does not overwrite them.
            const QString target = QDir(m_folder).filePath(from.relativeFilePath(source));
            if (QFile::exists(target))
                continue;
            // QFile::copy does not create folders, so the subfolder has to be made first.
            if (!QDir().mkpath(QFileInfo(target).path()) || !QFile::copy(source, target)) {
                *error = QStringLiteral("cannot copy %1 to %2").arg(source, target);
                return false;
            }
        }
        return makePrefix(error);
    }
    const QString copy = QDir(m_folder).filePath(QStringLiteral("vorlane"));
    // QFile::copy refuses an existing target, so a copy from an earlier install is kept and used.
    if (!QFile::exists(copy) && !QFile::copy(program, copy)) {
        *error = QStringLiteral("cannot copy %1 to %2").arg(program, copy);
        return false;
    }
    return true;
}

QString Program::settingsPath() const
{
    return QDir(m_folder).filePath(QStringLiteral("Settings.ini"));
}

bool Program::writeSettings(const QByteArray &text) const
{
    QFile file(settingsPath());
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}

std::optional<QByteArray> Program::settings() const
{
    // A missing or unreadable file gives nothing, while an empty file gives empty bytes; a test
    // can tell the two apart.
    QFile file(settingsPath());
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

bool Program::start(QString *error, const QStringList &arguments)
{
    QProcessEnvironment env = m_desktop.environment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtimeFolder);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // These come after the general settings and can replace them, the platform plugin included,
    // but the Wine variables below are set later and win.
    env.insert(m_extraEnv);
    m_process->setWorkingDirectory(m_folder);
    if (onWine()) {
        env.insert(QStringLiteral("WINEPREFIX"), prefix());
        env.insert(QStringLiteral("WINEDEBUG"), QStringLiteral("-all"));
        // An empty load order switches both DLLs off, which keeps Wine from offering to install
        // its Mono and Gecko packages in a dialog.
        env.insert(QStringLiteral("WINEDLLOVERRIDES"), QStringLiteral("mscoree,mshtml="));
        // Every DLL must come from the program's own folder: no WINEPATH.
        env.remove(QStringLiteral("WINEPATH"));
        launch(*m_process, QStringLiteral("wine"),
            QStringList { QDir(m_folder).filePath(QStringLiteral("vorlane.exe")) } + arguments,
            env);
    } else {
        const QString path = QDir(m_folder).filePath(QStringLiteral("vorlane"));
        // The launcher's first word is the program to run and the rest its own first arguments:
        // "env", "A=1" runs env with A=1, then the program's path, then the arguments.
        if (m_launcher.isEmpty())
            launch(*m_process, path, arguments, env);
        else
            launch(*m_process, m_launcher.first(), m_launcher.mid(1) << path << arguments, env);
    }
    // This shows only that the process runs, under Wine that wine itself does. The window comes
    // later and has to be waited for.
    if (!m_process->waitForStarted(10000)) {
        *error = QStringLiteral("the program did not start: ") + m_process->errorString();
        return false;
    }
    return true;
}

bool Program::waitForExit(int timeoutMs)
{
    return waitUntil([this] { return !isRunning(); }, timeoutMs);
}

QString Program::output() const
{
    m_output += m_process->readAll();
    return QStringLiteral("[program in %1]\n%2").arg(m_folder, QString::fromLocal8Bit(m_output));
}

std::optional<Window> Program::topLevel(const QString &name) const
{
    // Qt on X11 types its tool windows as utility windows; Wine's windows are of the
    // program's own class and typed as normal ones.
    for (const Window &w : m_desktop.windows()) {
        // The cheap comparisons come first, since windowTypes() runs a tool for each window it is
        // asked about.
        if (w.parent != 0 || w.name != name)
            continue;
        if (onWine() ? w.instance == QLatin1String("vorlane.exe")
                     : m_desktop.windowTypes(w.id).contains(
                         QStringLiteral("_NET_WM_WINDOW_TYPE_UTILITY")))
            return w;
    }
    return std::nullopt;
}

std::optional<Window> Program::mainWindow() const
{
    return topLevel(QStringLiteral("Vorlane"));
}

std::optional<Window> Program::settingsWindow() const
{
    return topLevel(QStringLiteral("Settings"));
}

std::optional<Window> Program::popupMenu() const
{
    // A popup bypasses the window manager; so does a tool tip, which is typed as one.
    for (const Window &w : m_desktop.windows()) {
        // The name alone does not do, since mainWindow() looks for the same one. The tests that
        // follow run a tool each and are reached only by windows that pass those before them.
        if (w.parent == 0 && w.name == QLatin1String("Vorlane") && m_desktop.isViewable(w.id)
            && m_desktop.isOverrideRedirect(w.id)
            && !m_desktop.windowTypes(w.id).contains(QStringLiteral("_NET_WM_WINDOW_TYPE_TOOLTIP")))
            return w;
    }
    return std::nullopt;
}

QList<Window> Program::trayIcons() const
{
    // The icon is the program's window that trayer has embedded in its panel; under Wine the
    // tray icons are windows of Wine's shell, one for each icon.
    QList<Window> icons;
    const auto panel = m_desktop.trayPanel();
    if (!panel)
        return icons;
    for (const Window &w : m_desktop.windows()) {
        // The panel counts as its own top-level window, so the second condition is also what keeps
        // it out of the list.
        if (w.topLevel == panel->id
            && (onWine() ? w.instance == QLatin1String("explorer.exe")
                         : w.name == QLatin1String("Vorlane")))
            icons.append(w);
    }
    return icons;
}

std::optional<Window> Program::trayIcon() const
{
    const QList<Window> icons = trayIcons();
    if (icons.isEmpty())
        return std::nullopt;
    return icons.first();
}

int Program::trayIconCount() const
{
    return int(trayIcons().size());
}

TrayLook Program::trayLook() const
{
    const auto icon = trayIcon();
    // The qualifier is needed because the member function hides the free function of the same
    // name.
    return icon ? e2e::trayLook(m_desktop.grab(icon->id)) : TrayLook::Unknown;
}

QString Program::lamps() const
{
    const auto window = mainWindow();
    // An empty result means that the window could not be looked at, which differs from "---",
    // three lamps out. "L-L" has the LED and keyboard lamps lit and the monitor lamp out.
    if (!window || !m_desktop.isViewable(window->id))
        return {};
    const QImage image = m_desktop.grab(window->id);
    if (image.isNull())
        return {};
    // The grabbed picture begins at the window's outer corner, so only the offset of the client
    // area within the window is added to the lamp places. Natively that offset is 0,0.
    const QPoint origin = clientOrigin(*window) - window->geometry.topLeft();
    QString look;
    for (const QRect &place :
        { Form1Place::LedLamp, Form1Place::MonitorLamp, Form1Place::KeyboardLamp })
        look += lampLit(image, place.translated(origin)) ? QLatin1Char('L') : QLatin1Char('-');
    return look;
}

bool Program::mainWindowShown() const
{
    const auto window = mainWindow();
    return window && m_desktop.isViewable(window->id);
}

QPoint Program::clientOrigin(const Window &window) const
{
    if (!onWine())
        return window.geometry.topLeft();
    const QSize client = window.name == QLatin1String("Settings") ? Form2Client : Form1Client;
    // The frame is taken to be equally wide left, right and below, and the title bar gets what
    // remains above. A client area of 300x200 in a window of 306x229 gives a border of 3 and a top
    // of 229 - 200 - 3 = 26.
    const int border = (window.geometry.width() - client.width()) / 2;
    const int top = window.geometry.height() - client.height() - border;
    return window.geometry.topLeft() + QPoint(border, top);
}

bool Program::click(const Window &window, const QRect &place, int button) const
{
    // The place counts from the client area's corner, as the lamp places do, and the pointer goes
    // to its centre.
    return m_desktop.click(clientOrigin(window) + place.center(), button);
}

bool Program::openPopup() const
{
    // Under Wine a first click without a menu after three seconds is followed by a second one,
    // which gets the full ten seconds; natively there is one click with ten seconds. A missing
    // icon or a failed click ends it at once.
    for (int attempt = 0; attempt < (onWine() ? 2 : 1); ++attempt) {
        if (!clickTray(3))
            return false;
        if (waitUntil([this] { return popupMenu().has_value(); },
                onWine() && attempt == 0 ? 3000 : 10000))
            return true;
    }
    return false;
}

bool Program::clickTray(int button) const
{
    const auto icon = trayIcon();
    return icon && m_desktop.click(icon->geometry.center(), button);
}

} // namespace e2e
