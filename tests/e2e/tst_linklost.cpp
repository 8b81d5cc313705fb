// The controller's line goes away after the start-up: the program shows it is offline, finds
// the controller again when the line comes back, and can be ended while it searches.

#include "usability.h"

#include <QRegularExpression>
#include <QScopeGuard>
#include <QtTest>

using namespace e2e;

namespace {

// The three switches as the main window shows them: enabled and disabled buttons differ.
QImage switchesLook(const Scene &s)
{
    const auto window = s.program.mainWindow();
    if (!window)
        return {};
    const QImage image = s.desktop.grab(window->id);
    if (image.isNull())
        return {};
    return image.copy(Form1Place::Command3.united(Form1Place::Command5));
}

} // namespace

class TestLinkLost : public QObject
{
    Q_OBJECT
private slots:
    void comesBack();
    void exitWhileSearching();
};

void TestLinkLost::comesBack()
{
    Scene s;
    QString error;
    QVERIFY2(bringOnline(s, &error), qPrintable(error));
    QVERIFY(s.desktop.movePointerAway());
    QCOMPARE(s.program.lamps(), QStringLiteral("LL-"));
    const QImage unlocked = switchesLook(s);
    QVERIFY(!unlocked.isNull());

    QVERIFY(s.controller.command(QStringLiteral("hangup")));
    QVERIFY2(waitUntil([&] { return s.program.trayLook() == TrayLook::Offline; }),
        "the tray icon did not go offline");
    // Locked, and the lamps keep the last state.
    waitUntil([&] { return switchesLook(s) != unlocked; });
    QVERIFY2(switchesLook(s) != unlocked, "the switches still look enabled");
    QCOMPARE(s.program.lamps(), QStringLiteral("LL-"));

    // The controller comes back under the same name with other outputs on.
    const qsizetype mark = s.controller.log().size();
    QVERIFY(s.controller.command(QStringLiteral("state 6")));
    QVERIFY(s.controller.command(QStringLiteral("back")));
    QVERIFY2(waitUntil([&] { return received(s.controller.log(), mark).endsWith('3'); }, 15000),
        "the program did not find the controller again");
    QVERIFY2(waitUntil([&] { return s.program.trayLook() == TrayLook::Online; }),
        "the tray icon did not go online again");
    waitUntil([&] { return s.program.lamps() == QLatin1String("L-L"); });
    QCOMPARE(s.program.lamps(), QStringLiteral("L-L"));
    QCOMPARE(switchesLook(s), unlocked);

    // After the line opened again: greeted, then read back.
    const auto log = s.controller.log();
    const qsizetype opened = findEvent(log, QStringLiteral("opened"), mark);
    QVERIFY(opened >= 0);
    QCOMPARE(received(log, mark), received(log, opened));
    const QString sequence = QString::fromLatin1(received(log, opened));
    QVERIFY2(QRegularExpression(QStringLiteral("^P+R3$")).match(sequence).hasMatch(),
        qPrintable(sequence));

    // And it switches again: Monitor on.
    const qsizetype before = s.controller.log().size();
    QVERIFY(s.program.click(*s.program.mainWindow(), Form1Place::Command4));
    waitUntil([&] { return received(s.controller.log(), before).size() >= 2; });
    QCOMPARE(received(s.controller.log(), before), QByteArray("W\x07", 2));
}

void TestLinkLost::exitWhileSearching()
{
    Scene s;
    QString error;
    QVERIFY2(bringOnline(s, &error), qPrintable(error));

    QVERIFY(s.controller.command(QStringLiteral("hangup")));
    QVERIFY2(waitUntil([&] { return s.program.trayLook() == TrayLook::Offline; }),
        "the tray icon did not go offline");
    // "Выход" on the main window works while the program searches.
    QVERIFY(s.program.click(*s.program.mainWindow(), Form1Place::Command1));
    QVERIFY2(s.program.waitForExit(), "the program did not end");
    QCOMPARE(s.program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(s.program.exitCode(), 0);

    // A line that comes back now finds nobody.
    const qsizetype mark = s.controller.log().size();
    QVERIFY(s.controller.command(QStringLiteral("back")));
    QTest::qWait(3000);
    QCOMPARE(findEvent(s.controller.log(), QStringLiteral("opened"), mark), -1);
}

QTEST_GUILESS_MAIN(TestLinkLost)
#include "tst_linklost.moc"
