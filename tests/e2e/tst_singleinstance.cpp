// One program per user: many starts at once leave one running, its lock lies where only this
// user can reach it, and a lock left behind by a killed program does not stop the next start.

#include "usability.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QtTest>

#include <csignal>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace e2e;

namespace {

constexpr int Starts = 20;

// The processes that run this very file, found by process id: other people's programs run
// copies elsewhere.
QList<qint64> processesRunning(const QString &executable)
{
    QList<qint64> found;
    const QByteArray wanted = QFile::encodeName(executable);
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        if (!isPid)
            continue;
        char target[4096];
        const QByteArray link = QFile::encodeName(QStringLiteral("/proc/%1/exe").arg(pid));
        const ssize_t length = ::readlink(link.constData(), target, sizeof target);
        if (length > 0 && QByteArray(target, length) == wanted)
            found << pid;
    }
    return found;
}

// The lock files in the runtime folder.
QStringList locks(const QString &runtimeFolder)
{
    return QDir(runtimeFolder).entryList({ QStringLiteral("*.lock") }, QDir::Files);
}

// The process id a lock file names.
qint64 lockHolder(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    return file.readLine().trimmed().toLongLong();
}

bool linkUp(const Scene &s, qsizetype from)
{
    return waitUntil([&] { return received(s.controller.log(), from).endsWith('3'); }, 15000);
}

} // namespace

class TestSingleInstance : public QObject
{
    Q_OBJECT
private slots:
    void manyStartsAtOnce();
    void lockOfAKilledProgram();
};

void TestSingleInstance::manyStartsAtOnce()
{
    Scene s;
    QString error;
    QVERIFY2(s.prepare(Scene::controllerWith(5, 150), &error), qPrintable(error));
    const QString runtime = s.dir.filePath(QStringLiteral("runtime"));
    // All from the one folder, with its one Settings.ini, and the one runtime folder.
    std::vector<std::unique_ptr<Program>> programs;
    for (int i = 0; i < Starts; ++i) {
        programs.push_back(std::make_unique<Program>(s.desktop, s.program.folder(), runtime));
        QVERIFY2(programs.back()->install(&error), qPrintable(error));
    }
    const auto report = qScopeGuard([&] {
        if (!QTest::currentTestFailed())
            return;
        for (const auto &p : programs)
            qWarning().noquote() << p->output();
    });
    for (const auto &p : programs)
        QVERIFY2(p->start(&error), qPrintable(error));

    const auto running = [&] {
        QList<Program *> out;
        for (const auto &p : programs) {
            if (p->isRunning())
                out << p.get();
        }
        return out;
    };
    QVERIFY2(waitUntil([&] { return running().size() <= 1; }, 30000),
        qPrintable(QStringLiteral("%1 programs still running").arg(running().size())));
    QCOMPARE(running().size(), 1);
    Program &survivor = *running().first();
    for (const auto &p : programs) {
        if (p.get() == &survivor)
            continue;
        QCOMPARE(p->exitStatus(), QProcess::NormalExit);
        QCOMPARE(p->exitCode(), 0);
    }

    // The one left works the line, alone.
    QVERIFY2(linkUp(s, 0), "the link did not come up");
    QVERIFY(waitUntil([&] { return survivor.trayLook() == TrayLook::Online; }));
    const auto log = s.controller.log();
    QCOMPARE(received(log), QByteArray("PR3"));
    const qsizetype opened = findEvent(log, QStringLiteral("opened"));
    QVERIFY(opened >= 0);
    QCOMPARE(findEvent(log, QStringLiteral("opened"), opened + 1), -1);
    const QString executable = QDir(s.program.folder()).filePath(QStringLiteral("vorlane"));
    QCOMPARE(processesRunning(executable).size(), 1);
    QVERIFY(survivor.isRunning());

    // Its lock is in the runtime folder given, which is this user's alone.
    const QStringList found = locks(runtime);
    QCOMPARE(found.size(), 1);
    QVERIFY2(found.first().contains(qEnvironmentVariable("USER", QStringLiteral("user"))),
        qPrintable(found.first()));
    QCOMPARE(
        lockHolder(QDir(runtime).filePath(found.first())), processesRunning(executable).first());
    struct stat folder
    { };
    QCOMPARE(::stat(QFile::encodeName(runtime).constData(), &folder), 0);
    QCOMPARE(folder.st_uid, ::geteuid());
    QCOMPARE(folder.st_mode & 07777, mode_t(0700));

    QVERIFY2(stillAnswers(survivor, &error), qPrintable(error));
    QVERIFY2(exitFromPopup(s.desktop, survivor, &error), qPrintable(error));
}

void TestSingleInstance::lockOfAKilledProgram()
{
    Scene s;
    QString error;
    QVERIFY2(s.prepare(Scene::controllerWith(5, 150), &error), qPrintable(error));
    const QString runtime = s.dir.filePath(QStringLiteral("runtime"));
    Program next(s.desktop, s.program.folder(), runtime);
    Program another(s.desktop, s.program.folder(), runtime);
    const auto report = qScopeGuard([&] {
        if (QTest::currentTestFailed())
            qWarning().noquote() << next.output() << another.output();
    });
    QVERIFY2(s.program.start(&error), qPrintable(error));
    QVERIFY2(linkUp(s, 0), "the link did not come up");
    QCOMPARE(locks(runtime).size(), 1);
    const QString lock = QDir(runtime).filePath(locks(runtime).first());

    // Killed where it stands: it cannot take its lock away.
    const QString executable = QDir(s.program.folder()).filePath(QStringLiteral("vorlane"));
    const QList<qint64> pids = processesRunning(executable);
    QCOMPARE(pids.size(), 1);
    QCOMPARE(lockHolder(lock), pids.first());
    QCOMPARE(::kill(pid_t(pids.first()), SIGKILL), 0);
    QVERIFY(s.program.waitForExit());
    QCOMPARE(s.program.exitStatus(), QProcess::CrashExit);
    QVERIFY2(QFile::exists(lock), "the killed program's lock is gone; nothing left to test");
    QVERIFY(waitUntil([&] { return findEvent(s.controller.log(), "closed") >= 0; }));

    // The next start takes the lock over and works the line.
    const qsizetype mark = s.controller.log().size();
    QVERIFY2(next.install(&error), qPrintable(error));
    QVERIFY2(next.start(&error), qPrintable(error));
    QVERIFY2(linkUp(s, mark), "the next start did not bring the link up");
    QVERIFY(next.isRunning());
    QCOMPARE(lockHolder(lock), processesRunning(executable).value(0));

    // And holds it: a start after that ends at once.
    QVERIFY2(another.install(&error), qPrintable(error));
    QVERIFY2(another.start(&error), qPrintable(error));
    QVERIFY2(another.waitForExit(), "a start beside the next one still runs");
    QCOMPARE(another.exitStatus(), QProcess::NormalExit);
    QCOMPARE(another.exitCode(), 0);
    QCOMPARE(processesRunning(executable).size(), 1);

    QVERIFY2(exitFromPopup(s.desktop, next, &error), qPrintable(error));
}

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
