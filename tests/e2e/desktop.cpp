/*
 * Sets up a private X display and drives it through command-line tools. Desktop::start() launches
 * Xvfb, learns the display number from its output and then launches trayer; environment() hands
 * that number to every client, so the tools and the program under test depend on start() having
 * run. windows() parses the tree that xwininfo prints, and the ids it finds feed the queries about
 * single windows and grab(). trayLook() and lampLit() then judge grabbed pixels by colour.
 * waitUntil(), launch() and stop() serve the other test helpers too.
 */
#include "desktop.h"

#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtTest>

#include <csignal>
#include <sys/prctl.h>

namespace e2e {

namespace {

// movePointerAway() derives its resting point from these as well, so another screen size moves
// that point.
constexpr int ScreenWidth = 1024;
constexpr int ScreenHeight = 768;

QString hexId(quint32 id)
{
    return QStringLiteral("0x%1").arg(id, 0, 16);
}

} // namespace

bool waitUntil(const std::function<bool()> &done, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        // The condition comes before the deadline, so even a timeout of 0 checks it once, and it
        // is checked again after the last wait.
        if (done())
            return true;
        if (deadline.hasExpired())
            return false;
        // qWait processes events, which lets a QProcess notice output and exits while a caller
        // polls it.
        QTest::qWait(50);
    }
}

void launch(QProcess &process, const QString &program, const QStringList &arguments,
    const QProcessEnvironment &environment)
{
    process.setProcessEnvironment(environment);
    // The modifier runs in the child before the program is executed, and the setting survives that
    // step. Linux ties the signal to the thread that made the child, so a launch from a thread
    // that ends early would kill the child with it.
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    process.start(program, arguments);
}

void stop(QProcess &process)
{
    // A process that never started is NotRunning too, so a destructor may call this however far
    // start() got.
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(3000)) {
        process.kill();
        process.waitForFinished(3000);
    }
}

Desktop::Desktop()
    : m_xvfb(std::make_unique<QProcess>())
    , m_trayer(std::make_unique<QProcess>())
{ }

Desktop::~Desktop()
{
    // The tray is a client of the server, so it ends first; the other way round it would lose its
    // display while running.
    stop(*m_trayer);
    stop(*m_xvfb);
}

bool Desktop::start(QString *error)
{
    // Checking every tool up front names the missing one; later on, tool() would only return
    // nothing.
    for (const char *needed : { "Xvfb", "trayer", "xdotool", "xwininfo", "xprop", "import" }) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(needed)).isEmpty()) {
            *error = QStringLiteral("%1 is not installed").arg(QLatin1String(needed));
            return false;
        }
    }

    // The server picks a free display itself and writes its number to standard output.
    launch(*m_xvfb, QStringLiteral("Xvfb"),
        { QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
            QStringLiteral("0"), QStringLiteral("%1x%2x24").arg(ScreenWidth).arg(ScreenHeight),
            QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-noreset") },
        QProcessEnvironment::systemEnvironment());
    // Waiting for the newline keeps a half-written number from being used, such as the "1" of
    // "12".
    const bool numbered = waitUntil([this] {
        m_xvfbOutput += m_xvfb->readAllStandardOutput();
        return m_xvfbOutput.contains('\n') || m_xvfb->state() == QProcess::NotRunning;
    });
    bool isNumber = false;
    const int number = m_xvfbOutput.trimmed().toInt(&isNumber);
    if (!numbered || !isNumber) {
        *error = QStringLiteral("Xvfb gave no display: ") + output();
        return false;
    }
    // From here on environment() names the new display, which trayer below and every call of
    // tool() need.
    m_display = QStringLiteral(":%1").arg(number);

    if (m_tray == Tray::None)
        return true;
    // A small panel in the top right corner, away from the main window in the bottom right;
    // or in the bottom right corner, where a Windows user has it.
    m_trayer->setProcessChannelMode(QProcess::MergedChannels);
    launch(*m_trayer, QStringLiteral("trayer"),
        { QStringLiteral("--edge"),
            m_tray == Tray::BottomRight ? QStringLiteral("bottom") : QStringLiteral("top"),
            QStringLiteral("--align"), QStringLiteral("right"), QStringLiteral("--widthtype"),
            QStringLiteral("pixel"), QStringLiteral("--width"), QStringLiteral("100"),
            QStringLiteral("--height"), QStringLiteral("24"), QStringLiteral("--transparent"),
            QStringLiteral("false") },
        environment());
    // A window can be in the tree before it is mapped, so finding the panel is not enough. An exit
    // of trayer ends the wait early.
    const bool panelShown = waitUntil([this] {
        const auto panel = trayPanel();
        return (panel && isViewable(panel->id)) || m_trayer->state() == QProcess::NotRunning;
    });
    if (!panelShown || m_trayer->state() == QProcess::NotRunning) {
        *error = QStringLiteral("trayer did not show its panel: ") + output();
        return false;
    }
    return true;
}

QProcessEnvironment Desktop::environment() const
{
    // The environment starts empty and takes over only the variables listed here, so settings for
    // toolkits, themes or another display in the tester's session do not reach the program.
    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    QProcessEnvironment env;
    for (const char *kept : { "PATH", "HOME", "USER", "LOGNAME", "TMPDIR", "LANG", "LC_ALL" }) {
        const QString name = QString::fromLatin1(kept);
        if (system.contains(name))
            env.insert(name, system.value(name));
    }
    env.insert(QStringLiteral("DISPLAY"), m_display);
    // Without a reachable session bus the tray icon goes to the XEmbed tray, and nothing
    // starts a bus of its own.
    env.insert(
        QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent"));
    env.insert(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("1"));
    return env;
}

std::optional<QByteArray> Desktop::tool(const QString &program, const QStringList &arguments) const
{
    QProcess process;
    process.setProcessEnvironment(environment());
    process.start(program, arguments);
    // This blocks without running the test's events, for ten seconds at most. A program that could
    // not be started ends up in this branch too.
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished();
        return std::nullopt;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return process.readAllStandardOutput();
}

QList<Window> Desktop::windows() const
{
    // One line a window, indented by its depth:
    //      0x400006 "Vorlane": ("vorlane" "Vorlane")  22x22+0+0  +1001+1
    static const QRegularExpression line(QStringLiteral(
        R"re(^(\s*)0x([0-9a-f]+) (?:"(.*)"|\(has no name\)): \((?:"([^"]*)".*)?\)\s+(\d+)x(\d+)[+-]-?\d+[+-]-?\d+\s+\+(-?\d+)\+(-?\d+)$)re"));
    // A window that goes away while xwininfo walks the tree makes it fail (a tray message closing,
    // a menu); the next walk sees the tree without it.
    std::optional<QByteArray> tree;
    for (int attempt = 0; attempt < 3 && !tree; ++attempt)
        tree = tool(
            QStringLiteral("xwininfo"), { QStringLiteral("-root"), QStringLiteral("-tree") });
    QList<Window> found;
    if (!tree)
        return found;
    // The windows that enclose the current line, with their indentation.
    QList<std::pair<qsizetype, Window>> enclosing;
    qsizetype topIndent = -1;
    for (const QByteArray &raw : tree->split('\n')) {
        // Lines of another form, such as the heading about the root window, do not match and are
        // skipped. In the sample above the id is 0x400006, the instance "vorlane" and the geometry
        // 22x22 at 1001,1: the last pair of numbers is the place on the screen, while the pair
        // after the size is relative to the parent and not captured.
        const auto match = line.match(QString::fromUtf8(raw));
        if (!match.hasMatch())
            continue;
        const qsizetype indent = match.capturedLength(1);
        if (topIndent < 0)
            topIndent = indent;
        // Entries indented as deep as this line or deeper cannot enclose it. With indents 5, 8, 8
        // the third line removes the second and keeps the first, which becomes its parent; the
        // bottom of the stack is always the top-level window.
        while (!enclosing.isEmpty() && enclosing.last().first >= indent)
            enclosing.removeLast();
        Window w;
        w.id = match.captured(2).toUInt(nullptr, 16);
        w.name = match.captured(3);
        w.instance = match.captured(4);
        w.geometry = QRect(match.captured(7).toInt(), match.captured(8).toInt(),
            match.captured(5).toInt(), match.captured(6).toInt());
        if (!enclosing.isEmpty()) {
            w.parent = enclosing.last().second.id;
            w.topLevel = enclosing.first().second.id;
        } else {
            w.topLevel = w.id;
        }
        enclosing.append({ indent, w });
        found.append(w);
    }
    return found;
}

std::optional<Window> Desktop::trayPanel() const
{
    // The walk is done anew at each call, so the answer is a snapshot and the panel may have moved
    // or gone since.
    for (const Window &w : windows()) {
        if (w.parent == 0 && w.name == QLatin1String("panel"))
            return w;
    }
    return std::nullopt;
}

bool Desktop::isViewable(quint32 id) const
{
    // IsViewable means that the window and all its ancestors are mapped. A window that has gone
    // makes the tool fail and counts as not viewable.
    const auto info = tool(QStringLiteral("xwininfo"), { QStringLiteral("-id"), hexId(id) });
    return info && info->contains("Map State: IsViewable");
}

bool Desktop::isOverrideRedirect(quint32 id) const
{
    const auto info = tool(QStringLiteral("xwininfo"), { QStringLiteral("-id"), hexId(id) });
    return info && info->contains("Override Redirect State: yes");
}

QStringList Desktop::windowTypes(quint32 id) const
{
    const auto text = tool(QStringLiteral("xprop"),
        { QStringLiteral("-id"), hexId(id), QStringLiteral("_NET_WM_WINDOW_TYPE") });
    if (!text)
        return {};
    // The underscore after TYPE keeps the property's own name, which xprop prints first, out of
    // the list. A window without the property gives an empty list, as does a failed call.
    static const QRegularExpression name(QStringLiteral(R"(_NET_WM_WINDOW_TYPE_\w+)"));
    QStringList types;
    for (const auto &match : name.globalMatch(QString::fromUtf8(*text)))
        types << match.captured(0);
    return types;
}

QImage Desktop::grab(quint32 id) const
{
    // "png:-" makes import write the picture to standard output, which tool() returns.
    const auto png = tool(QStringLiteral("import"),
        { QStringLiteral("-window"), hexId(id), QStringLiteral("png:-") });
    return png ? QImage::fromData(*png, "PNG") : QImage();
}

bool Desktop::click(QPoint at, int button) const
{
    // Success means that xdotool ended well, not that the program has reacted; a test has to wait
    // for the effect itself.
    return tool(QStringLiteral("xdotool"),
        { QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
            QStringLiteral("click"), QString::number(button) })
        .has_value();
}

bool Desktop::key(const QStringList &keys) const
{
    // Sending stops at the first failure; the keys before it have already gone out.
    for (const QString &k : keys) {
        if (!tool(QStringLiteral("xdotool"), { QStringLiteral("key"), k }))
            return false;
        // Each key on its own, so that every one is a change the program sees by itself.
        QTest::qWait(30);
    }
    return true;
}

bool Desktop::type(const QString &text) const
{
    // The "--" ends the options, so a text that begins with a minus sign is typed and not read as
    // an option.
    return tool(QStringLiteral("xdotool"),
        { QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"),
            QStringLiteral("--"), text })
        .has_value();
}

bool Desktop::movePointerAway() const
{
    // This is the point 341,256, in the upper left part of the screen and away from both
    // right-hand corners.
    return tool(QStringLiteral("xdotool"),
        { QStringLiteral("mousemove"), QString::number(ScreenWidth / 3),
            QString::number(ScreenHeight / 3) })
        .has_value();
}

QString Desktop::output() const
{
    // Reading empties the buffers of the processes, so the text is gathered in members and a
    // second call still shows all of it.
    m_serverLog += m_xvfb->readAllStandardError();
    m_trayLog += m_trayer->readAll();
    return QStringLiteral("[Xvfb %1]\n%2\n[trayer]\n%3")
        .arg(m_display, QString::fromLocal8Bit(m_serverLog), QString::fromLocal8Bit(m_trayLog));
}

TrayLook trayLook(const QImage &icon)
{
    if (icon.isNull())
        return TrayLook::Unknown;
    int red = 0;
    int amber = 0;
    for (int y = 0; y < icon.height(); ++y) {
        for (int x = 0; x < icon.width(); ++x) {
            const QColor c = icon.pixelColor(x, y);
            // The cross is a strong red; the lit bulb's glass a warm yellow, the pale one grey.
            if (c.red() > 170 && c.green() < 60 && c.blue() < 60)
                ++red;
            else if (c.red() > 220 && c.green() > 150 && c.blue() < 110)
                ++amber;
        }
    }
    // Each look demands that the other colour is wholly absent, so five amber pixels with a single
    // red one give Unknown. A pixel of 200,30,30 counts as red, one of 240,200,80 as amber and a
    // grey 150,150,150 as neither.
    if (red >= 3 && amber == 0)
        return TrayLook::Offline;
    if (red == 0 && amber >= 5)
        return TrayLook::Online;
    return TrayLook::Unknown;
}

bool lampLit(const QImage &window, const QRect &place)
{
    // The lit lamp is a vivid green; the unlit one a dull grey-green.
    int vivid = 0;
    for (int y = place.top(); y <= place.bottom(); ++y) {
        for (int x = place.left(); x <= place.right(); ++x) {
            const QColor c = window.pixelColor(x, y);
            // Green must exceed the stronger of the other two channels by more than 80: 40,200,60
            // leads by 140 and counts, 90,120,90 leads by 30 and does not.
            if (c.green() - std::max(c.red(), c.blue()) > 80)
                ++vivid;
        }
    }
    return vivid >= 10;
}

} // namespace e2e
