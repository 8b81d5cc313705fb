// A second start while the program runs ends at once and leaves the first one and its line
// alone.

#include "scene.h"

#include <QScopeGuard>
#include <QtTest>

using namespace e2e;

class TestSecondStart : public QObject
{
    Q_OBJECT
private slots:
    void endsAtOnce_data();
    void endsAtOnce();
};

void TestSecondStart::endsAtOnce_data()
{
    QTest::addColumn<bool>("sameFolder");

    QTest::newRow("from the same folder") << true;
    // The lock is the user's, not the folder's.
    QTest::newRow("from another folder") << false;
}

void TestSecondStart::endsAtOnce()
{
    QFETCH(bool, sameFolder);

    Scene s;
    QString error;
    QVERIFY2(s.prepare(Scene::controllerWith(5, 150), &error), qPrintable(error));
    QVERIFY2(s.program.start(&error), qPrintable(error));
    QVERIFY(waitUntil([&] { return received(s.controller.log()).endsWith('3'); }));
    QVERIFY(waitUntil([&] { return s.program.mainWindowShown(); }));
    QVERIFY(waitUntil([&] { return s.program.trayLook() == TrayLook::Online; }));
    const qsizetype mark = s.controller.log().size();

    Program second(s.desktop,
        sameFolder ? s.program.folder() : s.dir.filePath(QStringLiteral("second")),
        s.dir.filePath(QStringLiteral("runtime")));
    QVERIFY2(second.install(&error), qPrintable(error));
    if (!sameFolder)
        QVERIFY(second.writeSettings(Scene::settingsFor(s.port())));
    QVERIFY2(second.start(&error), qPrintable(error));
    QVERIFY2(second.waitForExit(), "the second start is still running");
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);

    // Nothing happened on the line: no opening, no byte.
    QVERIFY(s.program.isRunning());
    QCOMPARE(s.controller.log().size(), mark);
    int icons = 0;
    for (const Window &w : s.desktop.windows())
        icons += w.topLevel == s.desktop.trayPanel()->id
            && (Program::onWine() ? w.instance == QLatin1String("explorer.exe")
                                  : w.name == QLatin1String("Vorlane"));
    QCOMPARE(icons, 1);

    // The first one still works its line: Monitor off.
    QVERIFY(s.program.click(*s.program.mainWindow(), Form1Place::Command4));
    waitUntil([&] { return received(s.controller.log(), mark).size() >= 2; });
    QCOMPARE(received(s.controller.log(), mark), QByteArray("W\x04", 2));
}

QTEST_GUILESS_MAIN(TestSecondStart)
#include "tst_secondstart.moc"
