// Messages at the tray icon as a user sees them, with the tray in the bottom right corner as on
// Windows: the first message of a start opens at the icon, a message stays in front of the
// main window shown with it, and without a tray the main window shows from the start.

#include "scene.h"

#include <QtTest>

using namespace e2e;

namespace {

// The message up at the tray: a window that bypasses the window manager and is larger than a
// tool tip or the icon (the toolkit's message on Linux, Wine's balloon under Wine).
std::optional<Window> message(const Scene &s)
{
    const auto popup = s.program.popupMenu();
    for (const Window &w : s.desktop.windows()) {
        if (w.parent != 0 || w.geometry.width() < 150 || w.geometry.height() < 40)
            continue;
        if (popup && popup->id == w.id)
            continue;
        if (s.desktop.isViewable(w.id) && s.desktop.isOverrideRedirect(w.id))
            return w;
    }
    return std::nullopt;
}

// How far a point lies from a rectangle, in pixels (0 inside it).
int distance(const QRect &r, QPoint p)
{
    const int dx = std::max({ r.left() - p.x(), 0, p.x() - r.right() });
    const int dy = std::max({ r.top() - p.y(), 0, p.y() - r.bottom() });
    return std::max(dx, dy);
}

// The index of a window among the top-level windows, the front one first.
qsizetype stackIndex(const Scene &s, quint32 id)
{
    qsizetype index = 0;
    for (const Window &w : s.desktop.windows()) {
        if (w.parent != 0)
            continue;
        if (w.id == id)
            return index;
        ++index;
    }
    return -1;
}

} // namespace

class TestTrayMessages : public QObject
{
    Q_OBJECT
private slots:
    void firstMessageAtTheIcon();
    void linkUpMessageInFront();
    void withoutTrayTheWindowShows();
};

// The port is not there: the dialog opens and, a moment after the icon went into the tray, the
// message says why, at the icon.
void TestTrayMessages::firstMessageAtTheIcon()
{
    Scene s;
    s.desktop.setTray(Desktop::Tray::BottomRight);
    QString error;
    QVERIFY2(s.prepare(Scene::controllerWith(5, 150), &error, false), qPrintable(error));
    QVERIFY(s.program.writeSettings("[Port]\r\nCOM=/dev/vorlane-e2e-absent\r\nSpeed=38400\r\n"));
    QVERIFY2(s.program.start(&error), qPrintable(error));

    std::optional<Window> shown;
    QVERIFY2(
        waitUntil([&] { return (shown = message(s)).has_value(); }, 15000), "no message came up");
    const auto icon = s.program.trayIcon();
    QVERIFY(icon);
    const QPoint at = icon->geometry.center();
    QVERIFY2(distance(shown->geometry, at) <= 24,
        qPrintable(QStringLiteral("the message at %1,%2 %3x%4, the icon at %5,%6")
                       .arg(shown->geometry.x())
                       .arg(shown->geometry.y())
                       .arg(shown->geometry.width())
                       .arg(shown->geometry.height())
                       .arg(at.x())
                       .arg(at.y())));
}

// A controller that answers only after a while: "still trying", then, as the link comes up and
// the main window is shown beside the icon, "The controller answers": in front of the window.
void TestTrayMessages::linkUpMessageInFront()
{
    Scene s;
    s.desktop.setTray(Desktop::Tray::BottomRight);
    QString error;
    QVERIFY2(s.prepare(Scene::controllerWith(5, 150)
                     << QStringLiteral("--silent-after-open") << QStringLiteral("3000"),
                 &error),
        qPrintable(error));
    QVERIFY2(s.program.start(&error), qPrintable(error));
    QVERIFY2(waitUntil([&] { return s.program.mainWindowShown(); }, 20000),
        "the main window did not come up");
    std::optional<Window> shown;
    QVERIFY2(waitUntil([&] { return (shown = message(s)).has_value(); }), "no message is up");
    const Window window = *s.program.mainWindow();
    // The window and the message share a corner of the screen.
    QVERIFY(window.geometry.intersects(shown->geometry));
    QTest::qWait(500); // a window that would come to the front has done so
    QVERIFY(message(s));
    const qsizetype messageAt = stackIndex(s, shown->id);
    const qsizetype windowAt = stackIndex(s, window.id);
    QVERIFY2(messageAt >= 0 && messageAt < windowAt,
        qPrintable(QStringLiteral("the message is %1th, the window %2th from the front")
                       .arg(messageAt)
                       .arg(windowAt)));
}

// No tray: the window is the only way to the program, so it shows at once, also while the
// controller stays silent, and a line says why.
void TestTrayMessages::withoutTrayTheWindowShows()
{
    if (Program::onWine())
        QSKIP("Wine keeps a tray window of its own when the desktop has none");
    Scene s;
    s.desktop.setTray(Desktop::Tray::None);
    QString error;
    QVERIFY2(s.prepare(Scene::controllerWith(5, 150) << QStringLiteral("--silent"), &error),
        qPrintable(error));
    QVERIFY2(s.program.start(&error), qPrintable(error));
    QVERIFY2(waitUntil([&] { return s.program.mainWindowShown(); }), "no main window");
    QVERIFY(waitUntil([&] {
        return s.program.output().contains(
            QStringLiteral("vorlane: no system tray on this desktop: the main window is shown "
                           "instead"));
    }));
    QCOMPARE(s.program.lamps(), QStringLiteral("---")); // the locked look
    QVERIFY(s.program.isRunning());
}

QTEST_GUILESS_MAIN(TestTrayMessages)
#include "tst_traymessages.moc"
