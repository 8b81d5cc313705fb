// The system or the session ends the program (SIGTERM at a logout, SIGINT from a terminal,
// SIGHUP when the terminal goes away), or the user chooses "Выход": whatever the program is
// doing, its exit steps run. The line is closed, and neither the instance lock nor its pipe for
// a second start is left behind.

#include "scene.h"

#include <QDir>
#include <QtTest>

#include <csignal>
#include <sys/types.h>

using namespace e2e;

namespace {

enum class Phase { Online, Polling, DialogOnline, DialogAfterFailure };

// What the program leaves in its runtime folder: the lock and the pipe beside it.
QStringList leftBehind(const Program &program)
{
    return QDir(program.runtimeFolder())
        .entryList({ QStringLiteral("vorlane-*") },
            QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
}

} // namespace

Q_DECLARE_METATYPE(Phase)

class TestSessionEnd : public QObject
{
    Q_OBJECT
private slots:
    void endsCleanly_data();
    void endsCleanly();
};

void TestSessionEnd::endsCleanly_data()
{
    QTest::addColumn<Phase>("phase");
    QTest::addColumn<int>("signal"); // 0: "Выход" in the popup menu

    QTest::newRow("SIGTERM online") << Phase::Online << SIGTERM;
    QTest::newRow("SIGTERM in the settings dialog, online") << Phase::DialogOnline << SIGTERM;
    QTest::newRow("SIGTERM in the settings dialog of a port that fails")
        << Phase::DialogAfterFailure << SIGTERM;
    QTest::newRow("SIGINT while polling a silent controller") << Phase::Polling << SIGINT;
    QTest::newRow("SIGHUP online") << Phase::Online << SIGHUP;
    QTest::newRow("Выход online") << Phase::Online << 0;
}

void TestSessionEnd::endsCleanly()
{
    QFETCH(Phase, phase);
    QFETCH(int, signal);
    if (Program::onWine())
        QSKIP("signals reach Wine's launcher, not the program");

    Scene s;
    QString error;
    QVERIFY2(s.prepare(phase == Phase::Polling ? QStringList { QStringLiteral("--silent") }
                                               : QStringList(),
                 &error),
        qPrintable(error));
    if (phase == Phase::DialogAfterFailure)
        QVERIFY(s.program.writeSettings(Scene::settingsFor(s.dir.filePath("absent"))));
    QVERIFY2(s.program.start(&error), qPrintable(error));

    const auto dialogShown = [&] {
        const auto dialog = s.program.settingsWindow();
        return dialog && s.desktop.isViewable(dialog->id);
    };
    switch (phase) {
    case Phase::Online:
    case Phase::DialogOnline:
        QVERIFY(waitUntil([&] { return received(s.controller.log()).endsWith('3'); }));
        QVERIFY(waitUntil([&] { return s.program.mainWindowShown(); }));
        break;
    case Phase::Polling:
        QVERIFY(waitUntil([&] { return received(s.controller.log()).count('P') >= 2; }));
        break;
    case Phase::DialogAfterFailure:
        QVERIFY(waitUntil(dialogShown));
        break;
    }
    QVERIFY(waitUntil([&] { return s.program.trayIcon().has_value(); }));
    if (phase == Phase::DialogOnline) {
        // The second item of the popup: the settings.
        QVERIFY2(s.program.openPopup(), "no popup menu");
        QVERIFY(s.desktop.key(
            { QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Return") }));
        QVERIFY(waitUntil(dialogShown));
    }
    const QStringList running = leftBehind(s.program);
    QVERIFY2(running.size() == 2, qPrintable(running.join(u' ')));

    if (signal != 0) {
        QCOMPARE(::kill(pid_t(s.program.processId()), signal), 0);
    } else {
        QVERIFY2(s.program.openPopup(), "no popup menu");
        QVERIFY(s.desktop.key({ QStringLiteral("Down"), QStringLiteral("Down"),
            QStringLiteral("Down"), QStringLiteral("Return") }));
    }
    QVERIFY2(s.program.waitForExit(), "the program did not end");
    QCOMPARE(s.program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(s.program.exitCode(), 0);
    QCOMPARE(leftBehind(s.program), QStringList());
    QVERIFY(!s.program.trayIcon());
    if (signal != 0)
        QVERIFY2(s.program.output().contains(QStringLiteral("vorlane: ending on SIG")),
            qPrintable(s.program.output()));

    const auto lastEvent = [&] {
        const auto log = s.controller.log();
        return log.isEmpty() || log.last().kind != LineEntry::Kind::Event ? QString()
                                                                          : log.last().text;
    };
    if (phase == Phase::DialogAfterFailure)
        QCOMPARE(findEvent(s.controller.log(), QStringLiteral("opened")), -1);
    else
        QVERIFY(waitUntil([&] { return lastEvent().startsWith(QLatin1String("closed")); }));
    qInfo("%s: exit status %d; the line's last event \"%s\"; before: %s; after: nothing left",
        QTest::currentDataTag(), s.program.exitCode(), qPrintable(lastEvent()),
        qPrintable(running.join(u' ')));
}

QTEST_GUILESS_MAIN(TestSessionEnd)
#include "tst_sessionend.moc"
