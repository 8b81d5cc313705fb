// A second start while the program runs ends at once, leaves the first one and its line alone,
// and has the first one show its main window. --help and --version only answer; an option the
// program does not know ends it with the usage and status 2.

#include "scene.h"

#include <QDir>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

using namespace e2e;

class TestSecondStart : public QObject
{
    Q_OBJECT
private slots:
    void endsAtOnce_data();
    void endsAtOnce();
    void showsTheHiddenMainWindow();
    void versionAndHelpOnly_data();
    void versionAndHelpOnly();
    void refusedWithoutDisplay_data();
    void refusedWithoutDisplay();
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
    QCOMPARE(s.program.trayIconCount(), 1);

    // The first one still works its line: Monitor off.
    QVERIFY(s.program.click(*s.program.mainWindow(), Form1Place::Command4));
    waitUntil([&] { return received(s.controller.log(), mark).size() >= 2; });
    QCOMPARE(received(s.controller.log(), mark), QByteArray("W\x04", 2));
}

void TestSecondStart::showsTheHiddenMainWindow()
{
    Scene s;
    QString error;
    QVERIFY2(s.prepare(Scene::controllerWith(5, 150), &error), qPrintable(error));
    QVERIFY2(s.program.start(&error), qPrintable(error));
    QVERIFY(waitUntil([&] { return s.program.mainWindowShown(); }, 15000));
    QVERIFY(waitUntil([&] { return s.program.trayLook() == TrayLook::Online; }));
    const QRect place = s.program.mainWindow()->geometry;
    // Hidden from the tray, as a user would.
    QVERIFY(s.program.clickTray(1));
    QVERIFY(waitUntil([&] { return !s.program.mainWindowShown(); }));
    const qsizetype mark = s.controller.log().size();

    for (int round = 0; round < 2; ++round) {
        Program second(s.desktop, s.dir.filePath(QStringLiteral("second")),
            s.dir.filePath(QStringLiteral("runtime")));
        QVERIFY2(second.install(&error), qPrintable(error));
        QVERIFY2(second.start(&error), qPrintable(error));
        QVERIFY2(second.waitForExit(), "the second start is still running");
        QCOMPARE(second.exitCode(), 0);
        // The first program's window, where it was; a shown window stays shown.
        QVERIFY2(waitUntil([&] { return s.program.mainWindowShown(); }), "no main window");
        QCOMPARE(s.program.mainWindow()->geometry, place);
    }
    QCOMPARE(s.controller.log().size(), mark); // nothing on the line
    QCOMPARE(s.program.trayIconCount(), 1);
}

void TestSecondStart::versionAndHelpOnly_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("answer"); // a part of what it prints; "%1" is Settings.ini's path
    QTest::addColumn<int>("status");
    QTest::newRow("--version") << QStringList { "--version" } << "Vorlane 0.1.0\n" << 0;
    QTest::newRow("-v") << QStringList { "-v" } << "Vorlane 0.1.0\n" << 0;
    QTest::newRow("--help") << QStringList { "--help" } << "--version" << 0;
    QTest::newRow("--help names the file") << QStringList { "--help" } << "kept in %1." << 0;
    QTest::newRow("a toolkit option with its value is the toolkit's") << QStringList { "-style",
        "fusion", "--version" } << "Vorlane 0.1.0\n" << 0;
    QTest::newRow("--bogus") << QStringList { "--bogus" } << "Unknown option 'bogus'" << 2;
    QTest::newRow("--bogus beside --help")
        << QStringList { "--help", "--bogus" } << "Unknown option 'bogus'" << 2;
    QTest::newRow("an argument") << QStringList { "COM3" } << "Unexpected argument 'COM3'" << 2;
}

void TestSecondStart::versionAndHelpOnly()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, answer);
    QFETCH(int, status);
    Scene s;
    QString error;
    QVERIFY2(s.prepare(Scene::controllerWith(5, 150), &error), qPrintable(error));
    QVERIFY2(s.program.start(&error, arguments), qPrintable(error));
    if (Program::onWine()) {
        // A Windows program has no console: the answer comes in a message box, which the
        // user closes with Enter.
        QVERIFY2(waitUntil([&] {
            const auto box = s.program.mainWindow(); // the box carries the program's name
            return box && s.desktop.isViewable(box->id);
        }),
            "no message box");
        QVERIFY(!s.program.trayIcon());
        QVERIFY(s.desktop.key({ QStringLiteral("Return") }));
    }
    QVERIFY2(s.program.waitForExit(), "it started the program");
    QCOMPARE(s.program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(s.program.exitCode(), status);
    if (!Program::onWine()) {
        const QString told = s.program.output();
        QVERIFY2(told.contains(answer.arg(s.program.settingsPath())), qPrintable(told));
        if (status != 0)
            QVERIFY2(told.contains(QStringLiteral("Usage: ")), qPrintable(told));
    }

    // No window, no tray icon, no lock, no line, no settings file written.
    QVERIFY(!s.program.mainWindow());
    QVERIFY(!s.program.trayIcon());
    QVERIFY(QDir(s.dir.filePath(QStringLiteral("runtime")))
                .entryList({ QStringLiteral("vorlane*") }, QDir::Files | QDir::System)
                .isEmpty());
    QCOMPARE(findEvent(s.controller.log(), QStringLiteral("opened")), -1);
    QCOMPARE(s.program.settings(), std::optional<QByteArray>(Scene::settingsFor(s.port())));
}

void TestSecondStart::refusedWithoutDisplay_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("toOut"); // a part of standard output; empty: nothing there
    QTest::addColumn<QString>("toErr");
    QTest::newRow("--bogus") << QStringList { "--bogus" } << 2 << QString()
                             << "Unknown option 'bogus'.";
    QTest::newRow("-x") << QStringList { "-x" } << 2 << QString() << "Unknown option 'x'.";
    QTest::newRow("--help") << QStringList { "--help" } << 0 << "Usage: " << QString();
}

// Without a display the toolkit could not start at all: the command line is answered before.
void TestSecondStart::refusedWithoutDisplay()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, toOut);
    QFETCH(QString, toErr);
    if (Program::onWine())
        QSKIP("a Windows program always has its desktop; the message box is checked above");
    QTemporaryDir dir;
    QProcessEnvironment env;
    env.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
    env.insert(QStringLiteral("HOME"), dir.path());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.path());
    QProcess program;
    launch(program, qEnvironmentVariable("VORLANE_PROGRAM"), arguments, env);
    QVERIFY(program.waitForFinished(10000));
    const QString out = QString::fromLocal8Bit(program.readAllStandardOutput());
    const QString err = QString::fromLocal8Bit(program.readAllStandardError());
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), status);
    QVERIFY2(toOut.isEmpty() ? out.isEmpty() : out.contains(toOut), qPrintable(out));
    QVERIFY2(toErr.isEmpty() ? err.isEmpty() : err.contains(toErr), qPrintable(err));
    if (status != 0)
        QVERIFY2(err.contains(QStringLiteral("--version")), qPrintable(err)); // the usage
    QVERIFY(QDir(dir.path())
                .entryList({ QStringLiteral("vorlane*") }, QDir::Files | QDir::System)
                .isEmpty());
}

QTEST_GUILESS_MAIN(TestSecondStart)
#include "tst_secondstart.moc"
