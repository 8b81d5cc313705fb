// scripts/run.sh, as a person without a desktop runs it: two of them started together each get
// a display, a tray, a simulator and a program of their own, and the simulator takes commands
// from the named pipe the script prints.

#include "desktop.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace e2e;

namespace {

struct Run
{
    std::unique_ptr<QProcess> process = std::make_unique<QProcess>();
    QByteArray output;

    QByteArray read()
    {
        output += process->readAll();
        return output;
    }
    // A line the script printed that starts with this text, without it.
    QString printed(const QString &start)
    {
        for (const QByteArray &line : read().split('\n')) {
            const QString text = QString::fromLocal8Bit(line).trimmed();
            if (text.startsWith(start))
                return text.mid(start.size());
        }
        return {};
    }
};

QByteArray fileText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The bytes the simulator received, from its log.
QByteArray received(const QString &log)
{
    QByteArray bytes;
    static const QRegularExpression rx(QStringLiteral(" rx +(\\d+)"));
    for (const QByteArray &line : fileText(log).split('\n')) {
        const auto m = rx.match(QString::fromLatin1(line));
        if (m.hasMatch())
            bytes += char(m.captured(1).toInt());
    }
    return bytes;
}

} // namespace

class TestRunScript : public QObject
{
    Q_OBJECT
private slots:
    void twoAtOnce();
};

void TestRunScript::twoAtOnce()
{
    const QString program = qEnvironmentVariable("VORLANE_PROGRAM");
    QVERIFY(!program.isEmpty());
    const QString script = QStringLiteral(VORLANE_SOURCE_DIR "/scripts/run.sh");
    QTemporaryDir dir;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    env.insert(QStringLiteral("VORLANE_NO_BUILD"), QStringLiteral("1"));
    env.insert(QStringLiteral("VORLANE_BUILD_DIR"), QFileInfo(program).absolutePath());
    env.insert(QStringLiteral("VORLANE_RUN_BASE"), dir.filePath(QStringLiteral("run")));

    Run runs[2];
    for (Run &r : runs) {
        r.process->setProcessChannelMode(QProcess::MergedChannels);
        launch(*r.process, QStringLiteral("bash"), { script }, env);
    }
    const auto report = qScopeGuard([&] {
        if (QTest::currentTestFailed()) {
            for (Run &r : runs)
                qWarning().noquote() << r.read();
        }
    });

    QStringList displays, pipes, logs;
    for (Run &r : runs) {
        QVERIFY2(
            waitUntil([&] { return !r.printed(QStringLiteral("Starting ")).isEmpty(); }, 30000),
            r.read().constData());
        QVERIFY(r.process->state() == QProcess::Running);
        displays << r.printed(QStringLiteral("No desktop here: started a virtual one on DISPLAY="))
                        .chopped(1);
        const QString commands = r.printed(QStringLiteral("Commands: echo hangup > "));
        pipes << commands.left(commands.indexOf(QLatin1Char(' ')));
        const QString line = r.printed(QStringLiteral("Controller simulator on "));
        logs << line.mid(line.indexOf(QStringLiteral("line: ")) + 6);
    }
    QVERIFY2(displays[0] != displays[1], qPrintable(displays.join(QLatin1Char(' '))));
    QVERIFY(pipes[0] != pipes[1]);
    QStringList folders { QFileInfo(pipes[0]).dir().dirName(),
        QFileInfo(pipes[1]).dir().dirName() };
    folders.sort();
    QCOMPARE(folders, QStringList({ "run", "run-2" }));

    // Both programs bring their link up; neither took the other for a running copy.
    for (const QString &log : logs)
        QVERIFY2(waitUntil([&] { return received(log).endsWith('3'); }, 20000), qPrintable(log));
    for (Run &r : runs) {
        // The read-back ends with the brightness, read 10 ms after its request: the program is
        // online only once it says so. A hang-up before that is one during the start-up.
        QVERIFY2(waitUntil([&] { return r.read().contains("vorlane: link up"); }, 20000),
            r.read().constData());
        QVERIFY(r.process->state() == QProcess::Running);
        QVERIFY(!r.read().contains("XDG_RUNTIME_DIR"));
    }

    // An unplug from another terminal: the first program finds the controller again after it
    // comes back, the second one's line is left alone.
    const qsizetype before = received(logs[1]).size();
    const auto command = [](const QString &pipe, const QByteArray &text) {
        QFile file(pipe);
        return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
    };
    QVERIFY(command(pipes[0], "hangup\n"));
    QVERIFY(waitUntil([&] { return fileText(logs[0]).contains("hangup"); }));
    // The program has noticed before the controller comes back.
    QVERIFY(waitUntil([&] { return runs[0].read().contains(" lost"); }, 20000));
    const qsizetype afterHangup = received(logs[0]).size();
    QVERIFY(command(pipes[0], "back\n"));
    QVERIFY2(waitUntil([&] { return received(logs[0]).mid(afterHangup).contains("PR3"); }, 40000),
        received(logs[0]).constData());
    QCOMPARE(received(logs[1]).size(), before);

    for (Run &r : runs)
        stop(*r.process);
    // The script ends what it started: no Xvfb stays on those displays.
    for (const QString &display : displays)
        QVERIFY(waitUntil(
            [&] { return !QFile::exists(QStringLiteral("/tmp/.X11-unix/X") + display.mid(1)); }));
}

QTEST_GUILESS_MAIN(TestRunScript)
#include "tst_runscript.moc"
