// "Выход" in the tray's popup menu ends the program, whatever it is doing, and nothing more
// reaches the controller.

#include "scene.h"

#include <QScopeGuard>
#include <QtTest>

using namespace e2e;

namespace {

enum class Phase { Online, Polling, Dialog };

} // namespace

Q_DECLARE_METATYPE(Phase)

class TestExit : public QObject
{
    Q_OBJECT
private slots:
    void fromPopup_data();
    void fromPopup();
};

void TestExit::fromPopup_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<bool>("goodPort");
    QTest::addColumn<Phase>("phase"); // what the program is doing when the user exits

    QTest::newRow("online") << QStringList() << true << Phase::Online;
    // The start-up would send "P" every 2.5 s.
    QTest::newRow("polling a silent controller")
        << QStringList { QStringLiteral("--silent") } << true << Phase::Polling;
    QTest::newRow("waiting in the settings dialog") << QStringList() << false << Phase::Dialog;
}

void TestExit::fromPopup()
{
    QFETCH(QStringList, options);
    QFETCH(bool, goodPort);
    QFETCH(Phase, phase);

    Scene s;
    QString error;
    QVERIFY2(s.prepare(options, &error), qPrintable(error));
    if (!goodPort)
        QVERIFY(s.program.writeSettings(Scene::settingsFor(s.dir.filePath("absent"))));
    QVERIFY2(s.program.start(&error), qPrintable(error));

    switch (phase) {
    case Phase::Online:
        QVERIFY(waitUntil([&] { return received(s.controller.log()).endsWith('3'); }));
        QVERIFY(waitUntil([&] { return s.program.mainWindowShown(); }));
        break;
    case Phase::Polling:
        QVERIFY(waitUntil([&] { return received(s.controller.log()).count('P') >= 2; }));
        break;
    case Phase::Dialog:
        QVERIFY(waitUntil([&] {
            const auto dialog = s.program.settingsWindow();
            return dialog && s.desktop.isViewable(dialog->id);
        }));
        break;
    }

    QVERIFY(waitUntil([&] { return s.program.trayIcon().has_value(); }));
    QVERIFY2(s.program.openPopup(), "no popup menu");
    // "Выход" is the third item.
    QVERIFY(
        s.desktop.key({ QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Down") }));
    if (phase == Phase::Polling) {
        // Chosen right after a "P", so that the next one is a whole poll away.
        const qsizetype pings = received(s.controller.log()).count('P');
        QVERIFY(waitUntil([&] { return received(s.controller.log()).count('P') > pings; }));
    }
    const qsizetype chosenAt = s.controller.log().size();
    QVERIFY(s.desktop.key({ QStringLiteral("Return") }));

    // Longer than a poll, with the simulator still listening: nothing more reaches it, and
    // the program is gone.
    waitUntil([&] { return !received(s.controller.log(), chosenAt).isEmpty(); }, 3000);
    QCOMPARE(received(s.controller.log(), chosenAt), QByteArray());
    QVERIFY2(s.program.waitForExit(), "the program did not end");
    QCOMPARE(s.program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(s.program.exitCode(), 0);
    QVERIFY(!s.program.trayIcon());

    if (phase == Phase::Dialog) {
        QCOMPARE(findEvent(s.controller.log(), QStringLiteral("opened")), -1);
        return;
    }
    // The line was closed, and no opening came after the choice.
    QVERIFY(waitUntil(
        [&] { return findEvent(s.controller.log(), QStringLiteral("closed"), chosenAt) >= 0; }));
    QCOMPARE(findEvent(s.controller.log(), QStringLiteral("opened"), chosenAt), -1);
    QCOMPARE(received(s.controller.log(), chosenAt), QByteArray());
}

QTEST_GUILESS_MAIN(TestExit)
#include "tst_exit.moc"
