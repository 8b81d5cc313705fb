// A controller that loses its first reply to "R" or to "3" and answers everything after: the
// start-up asks for the settings once, and one "ОК" brings the link up.

#include "scene.h"

#include <QtTest>

using namespace e2e;

class TestLostReply : public QObject
{
    Q_OBJECT
private slots:
    void oneConfirmationBringsTheLinkUp_data();
    void oneConfirmationBringsTheLinkUp();
};

void TestLostReply::oneConfirmationBringsTheLinkUp_data()
{
    QTest::addColumn<QString>("drop"); // the simulator's --drop-reply
    QTest::addColumn<QByteArray>("asked"); // what the controller has received when it asks
    QTest::addColumn<QByteArray>("requests"); // what the controller receives in all
    QTest::newRow("first state reply lost") << "R:1" << QByteArray("PR") << QByteArray("PRR3");
    QTest::newRow("first brightness reply lost")
        << "3:1" << QByteArray("PR3") << QByteArray("PR33");
}

void TestLostReply::oneConfirmationBringsTheLinkUp()
{
    QFETCH(QString, drop);
    QFETCH(QByteArray, asked);
    QFETCH(QByteArray, requests);

    Scene s;
    QString error;
    QVERIFY2(
        s.prepare(Scene::controllerWith(5, 150) << QStringLiteral("--drop-reply") << drop, &error),
        qPrintable(error));
    QVERIFY2(s.program.start(&error), qPrintable(error));

    QVERIFY2(waitUntil([&] {
        const auto dialog = s.program.settingsWindow();
        return dialog && s.desktop.isViewable(dialog->id);
    }),
        "the settings dialog did not come up");
    QCOMPARE(received(s.controller.log()), asked);
    QVERIFY(s.program.click(*s.program.settingsWindow(), Form2Place::Command1));

    QVERIFY2(waitUntil([&] { return received(s.controller.log()) == requests; }),
        qPrintable(QString::fromLatin1(received(s.controller.log()))));
    QVERIFY2(waitUntil([&] { return s.program.trayLook() == TrayLook::Online; }),
        "the tray icon did not go online");
    QVERIFY2(waitUntil([&] { return s.program.mainWindowShown(); }), "no main window");
    QVERIFY(s.desktop.movePointerAway());
    QCOMPARE(s.program.lamps(), QStringLiteral("LL-"));

    // The dialog stays away: the link is up after the one confirmation.
    QTest::qWait(2000);
    const auto dialog = s.program.settingsWindow();
    QVERIFY2(!dialog || !s.desktop.isViewable(dialog->id), "the dialog came back");
    QCOMPARE(received(s.controller.log()), requests);
    // The Windows build tells its lines to the debugger's output, not to standard error.
    if (!Program::onWine())
        QCOMPARE(s.program.output().count(QStringLiteral("settings dialog opened")), 1);
}

QTEST_GUILESS_MAIN(TestLostReply)
#include "tst_lostreply.moc"
