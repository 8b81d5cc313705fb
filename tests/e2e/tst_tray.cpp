// The tray icon's clicks and popup menu, and the main window reached from it before the
// controller has answered.

#include "usability.h"

#include <QRegularExpression>
#include <QScopeGuard>
#include <QtTest>

using namespace e2e;

namespace {

bool bringUp(Scene &s, const QStringList &options, QString *error)
{
    if (!s.prepare(options, error) || !s.program.start(error))
        return false;
    if (!waitUntil([&] { return s.program.trayIcon().has_value(); })) {
        *error = QStringLiteral("no tray icon");
        return false;
    }
    return true;
}

} // namespace

class TestTray : public QObject
{
    Q_OBJECT
private slots:
    void leftClickToggles();
    void pressTogglesReleaseDoesNot();
    void popupItems_data();
    void popupItems();
    void popupAfterShowingFromTray();
    void lockedBeforeLinkUp();
};

void TestTray::leftClickToggles()
{
    Scene s;
    QString error;
    QVERIFY2(bringUp(s, {}, &error), qPrintable(error));
    QVERIFY(waitUntil([&] { return s.program.mainWindowShown(); }));

    for (const bool shown : { false, true, false }) {
        // Apart by more than the double-click time, as a person clicks twice.
        QTest::qWait(800);
        QVERIFY(s.program.clickTray(1));
        QVERIFY2(waitUntil([&] { return s.program.mainWindowShown() == shown; }),
            shown ? "a left click did not show the main window"
                  : "a left click did not hide the main window");
    }

    // A double click toggles once: its second press does nothing.
    QTest::qWait(800);
    const auto icon = s.program.trayIcon();
    QVERIFY(icon);
    QVERIFY(s.desktop.tool(QStringLiteral("xdotool"),
        { QStringLiteral("mousemove"), QString::number(icon->geometry.center().x()),
            QString::number(icon->geometry.center().y()), QStringLiteral("click"),
            QStringLiteral("--repeat"), QStringLiteral("2"), QStringLiteral("--delay"),
            QStringLiteral("80"), QStringLiteral("1") }));
    QVERIFY(waitUntil([&] { return s.program.mainWindowShown(); }));
    QTest::qWait(1000);
    QVERIFY2(s.program.mainWindowShown(), "a double click toggled the main window twice");
}

// The press of the left button acts, not its release: the window changes while the button is
// still held down, and letting go changes nothing.
void TestTray::pressTogglesReleaseDoesNot()
{
    Scene s;
    QString error;
    QVERIFY2(bringUp(s, {}, &error), qPrintable(error));
    QVERIFY(waitUntil([&] { return s.program.mainWindowShown(); }));
    const auto icon = s.program.trayIcon();
    QVERIFY(icon);
    const QPoint at = icon->geometry.center();
    const auto button = [&](const char *what) {
        return s.desktop
            .tool(QStringLiteral("xdotool"),
                { QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                    QString::fromLatin1(what), QStringLiteral("1") })
            .has_value();
    };
    // Released on failure, so that no button stays held on the display.
    auto release = qScopeGuard([&] { button("mouseup"); });

    for (const bool shown : { false, true }) {
        // Apart by more than the double-click time.
        QTest::qWait(800);
        QVERIFY(button("mousedown"));
        QVERIFY2(waitUntil([&] { return s.program.mainWindowShown() == shown; }, 3000),
            "the press did not toggle the main window");
        QVERIFY(button("mouseup"));
        QTest::qWait(800);
        QVERIFY2(s.program.mainWindowShown() == shown, "the release toggled the main window");
    }
    release.dismiss();
}

void TestTray::popupItems_data()
{
    QTest::addColumn<int>("item"); // 1 is the first
    QTest::addColumn<bool>("mainShown");
    QTest::addColumn<bool>("settings");

    QTest::newRow("Свернуть/Восстановить") << 1 << false << false;
    QTest::newRow("Опции") << 2 << true << true;
}

void TestTray::popupItems()
{
    QFETCH(int, item);
    QFETCH(bool, mainShown);
    QFETCH(bool, settings);

    Scene s;
    QString error;
    QVERIFY2(bringUp(s, {}, &error), qPrintable(error));
    QVERIFY(waitUntil([&] { return s.program.mainWindowShown(); }));

    QVERIFY2(s.program.openPopup(), "no popup menu");
    // A right click only opens the menu.
    QVERIFY(s.program.mainWindowShown());
    QStringList keys;
    for (int i = 0; i < item; ++i)
        keys << QStringLiteral("Down");
    QVERIFY(s.desktop.key(keys + QStringList { QStringLiteral("Return") }));

    QVERIFY(waitUntil([&] { return !s.program.popupMenu(); }));
    waitUntil(
        [&] { return s.program.mainWindowShown() == mainShown && settingsShown(s) == settings; });
    QCOMPARE(s.program.mainWindowShown(), mainShown);
    QCOMPARE(settingsShown(s), settings);
    QVERIFY(s.program.isRunning());
}

// The main window shown from the tray is the program's active window; the next right click on
// the icon opens the menu, the first time, each time.
void TestTray::popupAfterShowingFromTray()
{
    Scene s;
    QString error;
    QVERIFY2(bringUp(s, {}, &error), qPrintable(error));
    QVERIFY(waitUntil([&] { return s.program.mainWindowShown(); }));
    for (int round = 1; round <= 4; ++round) {
        QTest::qWait(800);
        QVERIFY(s.program.clickTray(1));
        QVERIFY2(waitUntil([&] { return !s.program.mainWindowShown(); }), "not hidden");
        QTest::qWait(800);
        QVERIFY(s.program.clickTray(1));
        QVERIFY2(waitUntil([&] { return s.program.mainWindowShown(); }), "not shown");
        QTest::qWait(800);

        QVERIFY(s.program.clickTray(3));
        QVERIFY2(waitUntil([&] { return s.program.popupMenu().has_value(); }, 3000),
            qPrintable(QStringLiteral("round %1: the right click opened no menu").arg(round)));
        QTest::qWait(300);
        QVERIFY2(s.program.popupMenu(), "the menu closed by itself");
        QVERIFY(s.desktop.key({ QStringLiteral("Escape") }));
        QVERIFY(waitUntil([&] { return !s.program.popupMenu(); }));
        QVERIFY(s.program.mainWindowShown());
    }
}

void TestTray::lockedBeforeLinkUp()
{
    Scene s;
    QString error;
    QVERIFY2(
        bringUp(s, { QStringLiteral("--silent"), QStringLiteral("--state"), QStringLiteral("7") },
            &error),
        qPrintable(error));
    QVERIFY(waitUntil([&] { return received(s.controller.log()).count('P') >= 2; }));
    QVERIFY(!s.program.mainWindowShown());

    // Shown from the tray while the start-up polls: three unlit lamps, switches that do
    // nothing.
    QVERIFY(s.program.clickTray(1));
    QVERIFY(waitUntil([&] { return s.program.mainWindowShown(); }));
    QCOMPARE(s.program.lamps(), QStringLiteral("---"));
    const Window window = *s.program.mainWindow();
    for (const QRect &button : { Form1Place::Command3, Form1Place::Command4, Form1Place::Command5 })
        QVERIFY(s.program.click(window, button));
    QVERIFY(s.desktop.key({ QStringLiteral("Home") }));

    QVERIFY(s.controller.command(QStringLiteral("answer")));
    QVERIFY2(waitUntil([&] { return received(s.controller.log()).endsWith('3'); }, 15000),
        "the link did not come up");
    const QString sequence = QString::fromLatin1(received(s.controller.log()));
    QVERIFY2(QRegularExpression(QStringLiteral("^P+R3$")).match(sequence).hasMatch(),
        qPrintable(sequence));
    waitUntil([&] { return s.program.lamps() == QLatin1String("LLL"); });
    QCOMPARE(s.program.lamps(), QStringLiteral("LLL"));
}

QTEST_GUILESS_MAIN(TestTray)
#include "tst_tray.moc"
