// The system or the session ends the program (on Linux SIGTERM at a logout, SIGINT from a
// terminal, SIGHUP when the terminal goes away; on Windows the end of the session), or the user
// chooses "Выход": whatever the program is doing, its exit steps run. The line is closed, and
// neither the instance lock nor its pipe for a second start (Linux) is left behind.

#include "scene.h"

#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QtTest>

#include <csignal>
#include <sys/types.h>

using namespace e2e;

namespace {

enum class Phase { Online, Polling, DialogOnline, DialogAfterFailure };

// What the program leaves in its runtime folder: the lock and the pipe beside it; under Wine
// the lock in the user's folders of its prefix.
QStringList leftBehind(const Program &program)
{
    const auto filters = QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot;
    if (!Program::onWine())
        return QDir(program.runtimeFolder()).entryList({ QStringLiteral("vorlane-*") }, filters);
    QStringList found;
    QDirIterator it(program.winePrefix() + QStringLiteral("/drive_c/users"),
        { QStringLiteral("vorlane-*") }, filters, QDirIterator::Subdirectories);
    while (it.hasNext())
        found << QFileInfo(it.next()).fileName();
    return found;
}

// The signal's place in the table for the end of a Windows session, and for "Выход".
constexpr int EndOfSession = -1;
constexpr int ExitItem = 0;

// Wine ends the session of the prefix as Windows ends a user's: every window is told.
bool endWineSession(const Program &program)
{
    QProcess wineboot;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("WINEPREFIX"), program.winePrefix());
    env.insert(QStringLiteral("WINEDEBUG"), QStringLiteral("-all"));
    wineboot.setProcessEnvironment(env);
    wineboot.start(QStringLiteral("wineboot"), { QStringLiteral("--end-session") });
    // Wine asks every window of the prefix in turn; on a loaded machine that takes a while.
    return wineboot.waitForFinished(120000) && wineboot.exitCode() == 0;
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
    QTest::addColumn<int>("signal");

    if (Program::onWine()) {
        QTest::newRow("end of the session online") << Phase::Online << EndOfSession;
        QTest::newRow("end of the session in the settings dialog, online")
            << Phase::DialogOnline << EndOfSession;
        QTest::newRow("end of the session in the settings dialog of a port that fails")
            << Phase::DialogAfterFailure << EndOfSession;
        QTest::newRow("Выход online") << Phase::Online << ExitItem;
        return;
    }
    QTest::newRow("SIGTERM online") << Phase::Online << SIGTERM;
    QTest::newRow("SIGTERM in the settings dialog, online") << Phase::DialogOnline << SIGTERM;
    QTest::newRow("SIGTERM in the settings dialog of a port that fails")
        << Phase::DialogAfterFailure << SIGTERM;
    QTest::newRow("SIGINT while polling a silent controller") << Phase::Polling << SIGINT;
    QTest::newRow("SIGHUP online") << Phase::Online << SIGHUP;
    QTest::newRow("Выход online") << Phase::Online << ExitItem;
}

void TestSessionEnd::endsCleanly()
{
    QFETCH(Phase, phase);
    QFETCH(int, signal);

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
    QVERIFY2(running.size() == (Program::onWine() ? 1 : 2), qPrintable(running.join(u' ')));

    if (signal == EndOfSession) {
        QVERIFY(endWineSession(s.program));
    } else if (signal != ExitItem) {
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
    if (signal > 0)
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
