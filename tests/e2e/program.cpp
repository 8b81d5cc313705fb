#include "program.h"

#include <QDir>
#include <QFile>

namespace e2e {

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
    if (!QDir().mkpath(m_folder) || !QDir().mkpath(m_runtimeFolder)
        || !QFile::setPermissions(m_runtimeFolder, privateFolder)) {
        *error = QStringLiteral("cannot make the folders in ") + m_folder;
        return false;
    }
    const QString copy = QDir(m_folder).filePath(QStringLiteral("vorlane"));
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
    QFile file(settingsPath());
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

bool Program::start(QString *error)
{
    QProcessEnvironment env = m_desktop.environment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtimeFolder);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    m_process->setWorkingDirectory(m_folder);
    const QString path = QDir(m_folder).filePath(QStringLiteral("vorlane"));
    if (m_launcher.isEmpty())
        launch(*m_process, path, {}, env);
    else
        launch(*m_process, m_launcher.first(), m_launcher.mid(1) << path, env);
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

std::optional<Window> Program::topLevel(const QString &name, const QString &type) const
{
    for (const Window &w : m_desktop.windows()) {
        if (w.parent == 0 && w.name == name && m_desktop.windowTypes(w.id).contains(type))
            return w;
    }
    return std::nullopt;
}

std::optional<Window> Program::mainWindow() const
{
    return topLevel(QStringLiteral("Vorlane"), QStringLiteral("_NET_WM_WINDOW_TYPE_UTILITY"));
}

std::optional<Window> Program::settingsWindow() const
{
    return topLevel(QStringLiteral("Settings"), QStringLiteral("_NET_WM_WINDOW_TYPE_UTILITY"));
}

std::optional<Window> Program::popupMenu() const
{
    // A popup bypasses the window manager; so does a tool tip, which is typed as one.
    for (const Window &w : m_desktop.windows()) {
        if (w.parent == 0 && w.name == QLatin1String("Vorlane") && m_desktop.isViewable(w.id)
            && m_desktop.isOverrideRedirect(w.id)
            && !m_desktop.windowTypes(w.id).contains(QStringLiteral("_NET_WM_WINDOW_TYPE_TOOLTIP")))
            return w;
    }
    return std::nullopt;
}

std::optional<Window> Program::trayIcon() const
{
    // The icon is the program's window that trayer has embedded in its panel.
    const auto panel = m_desktop.trayPanel();
    if (!panel)
        return std::nullopt;
    for (const Window &w : m_desktop.windows()) {
        if (w.topLevel == panel->id && w.name == QLatin1String("Vorlane"))
            return w;
    }
    return std::nullopt;
}

TrayLook Program::trayLook() const
{
    const auto icon = trayIcon();
    return icon ? e2e::trayLook(m_desktop.grab(icon->id)) : TrayLook::Unknown;
}

QString Program::lamps() const
{
    const auto window = mainWindow();
    if (!window || !m_desktop.isViewable(window->id))
        return {};
    const QImage image = m_desktop.grab(window->id);
    if (image.isNull())
        return {};
    QString look;
    for (const QRect &place :
        { Form1Place::LedLamp, Form1Place::MonitorLamp, Form1Place::KeyboardLamp })
        look += lampLit(image, place) ? QLatin1Char('L') : QLatin1Char('-');
    return look;
}

bool Program::mainWindowShown() const
{
    const auto window = mainWindow();
    return window && m_desktop.isViewable(window->id);
}

bool Program::click(const Window &window, const QRect &place, int button) const
{
    return m_desktop.click(window.geometry.topLeft() + place.center(), button);
}

bool Program::clickTray(int button) const
{
    const auto icon = trayIcon();
    return icon && m_desktop.click(icon->geometry.center(), button);
}

} // namespace e2e
