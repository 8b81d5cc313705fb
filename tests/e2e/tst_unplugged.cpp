// The controller's line goes away at the worst moments: while the start-up waits, in the middle
// of a switch, and while the program sits idle. The program neither crashes nor hangs, its
// windows and tray menu keep working, it finds the controller when it comes back, and it ends
// with status 0.

#include "usability.h"

#include <QScopeGuard>
#include <QtTest>

using namespace e2e;

namespace {

enum class Moment {
    Settle, // the 1500 ms after the line opens
    Polling, // the start-up polling a silent controller
    Switch, // between a switch's "W" and its state byte
    Idle, // online, nothing going on
};

bool duringStartup(Moment m)
{
    return m == Moment::Settle || m == Moment::Polling;
}

} // namespace

Q_DECLARE_METATYPE(Moment)

class TestUnplugged : public QObject
{
    Q_OBJECT
private slots:
    void hangUp_data();
    void hangUp();
};

void TestUnplugged::hangUp_data()
{
    QTest::addColumn<Moment>("moment");
    QTest::addColumn<QStringList>("options");

    QTest::newRow("during the settle after opening") << Moment::Settle << QStringList();
    QTest::newRow("while polling a silent controller")
        << Moment::Polling << QStringList { QStringLiteral("--silent") };
    // The greeting and the read-back take three bytes; a switch's "W" is the fourth.
    QTest::newRow("during a switch")
        << Moment::Switch << QStringList { QStringLiteral("--hangup-after-bytes"), "4" };
    QTest::newRow("while idle") << Moment::Idle << QStringList();
}

void TestUnplugged::hangUp()
{
    QFETCH(Moment, moment);
    QFETCH(QStringList, options);

    Scene s;
    QString error;
    QVERIFY2(s.prepare(options + Scene::controllerWith(5, 150), &error), qPrintable(error));
    QVERIFY2(s.program.start(&error), qPrintable(error));

    const auto linkUp = [&s](qsizetype from) {
        return waitUntil([&] { return received(s.controller.log(), from).endsWith('3'); }, 15000)
            && waitUntil([&] { return s.program.trayLook() == TrayLook::Online; });
    };
    switch (moment) {
    case Moment::Settle:
        QVERIFY(waitUntil([&] { return findEvent(s.controller.log(), "opened") >= 0; }));
        QVERIFY(s.controller.command(QStringLiteral("hangup")));
        // Gone before the greeting, or this is no hang-up during the settle.
        QCOMPARE(received(s.controller.log()), QByteArray());
        break;
    case Moment::Polling:
        QVERIFY(waitUntil([&] { return received(s.controller.log()).count('P') >= 2; }));
        QVERIFY(s.controller.command(QStringLiteral("hangup")));
        break;
    case Moment::Switch:
        QVERIFY2(linkUp(0), "the link did not come up");
        QVERIFY(waitUntil([&] { return s.program.mainWindowShown(); }));
        QVERIFY(s.program.click(*s.program.mainWindow(), Form1Place::Command4));
        QVERIFY(waitUntil([&] { return findEvent(s.controller.log(), "hangup") >= 0; }));
        break;
    case Moment::Idle:
        QVERIFY2(linkUp(0), "the link did not come up");
        QVERIFY(s.controller.command(QStringLiteral("hangup")));
        break;
    }
    const qsizetype hungUp = findEvent(s.controller.log(), "hangup");
    QVERIFY(hungUp >= 0);
    if (moment == Moment::Switch)
        QCOMPARE(received(s.controller.log()), QByteArray("PR3W"));

    if (duringStartup(moment)) {
        // The next step of the start-up fails, and its recovery asks for the settings.
        QVERIFY2(waitUntil([&] { return settingsShown(s); }, 15000),
            "the settings dialog did not come up");
    } else {
        QVERIFY2(waitUntil([&] { return s.program.trayLook() == TrayLook::Offline; }),
            "the tray icon did not go offline");
    }
    QCOMPARE(s.program.trayLook(), TrayLook::Offline);
    QVERIFY2(stillAnswers(s.program, &error), qPrintable(error));

    // The controller comes back under the same name; at start-up the user confirms the port.
    const qsizetype mark = s.controller.log().size();
    QVERIFY(s.controller.command(QStringLiteral("back")));
    if (moment == Moment::Polling)
        QVERIFY(s.controller.command(QStringLiteral("answer")));
    if (duringStartup(moment))
        QVERIFY2(confirmPort(s, s.typedPort(), &error), qPrintable(error));
    QVERIFY2(linkUp(mark), "the program did not find the controller again");
    QVERIFY(findEvent(s.controller.log(), "opened", mark) >= 0);
    QVERIFY(!settingsShown(s));
    QVERIFY2(stillAnswers(s.program, &error), qPrintable(error));

    QVERIFY2(exitFromPopup(s.desktop, s.program, &error), qPrintable(error));
}

QTEST_GUILESS_MAIN(TestUnplugged)
#include "tst_unplugged.moc"
