// One program per user: the lock file, a second start that finds it held, and a lock left
// behind by a program that died.
#include "platform/instancechannel.h"
#include "platform/instancelock.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace vorlane;

class TestInstanceLock : public QObject
{
    Q_OBJECT

private slots:
    void secondInstanceIsRefused();
    void lockOfDeadProgramIsTaken_data();
    void lockOfDeadProgramIsTaken();
    void defaultPathIsPerUser();
    void lockThatCannotBeMadeDoesNotStopTheProgram();
    void channelLeavesNothingBehind_data();
    void channelLeavesNothingBehind();
    void secondStartReachesRunningProgram();

private:
    QTemporaryDir m_dir;
};

void TestInstanceLock::secondInstanceIsRefused()
{
    QVERIFY(m_dir.isValid());
    const QString path = m_dir.filePath("second.lock");
    InstanceLock first(path);
    InstanceLock second(path);
    QVERIFY(first.tryLock());
    QVERIFY(!second.tryLock());
#ifdef Q_OS_WIN
    // The holder keeps the file open without sharing write or delete: nobody can age it,
    // change its owner or remove it while the program runs.
    {
        QFile f(path);
        QVERIFY(!f.open(QIODevice::ReadWrite));
        QVERIFY(!QFile::remove(path));
    }
#else
    // Held for an hour: a program that runs for long is still running.
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.setFileTime(
            QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
    }
#endif
    QVERIFY(!second.tryLock());
    first.unlock();
    QVERIFY(second.tryLock());
    QVERIFY(!first.tryLock());
}

void TestInstanceLock::lockOfDeadProgramIsTaken_data()
{
    QTest::addColumn<bool>("samePid");
    QTest::newRow("another process id") << false;
    // The dead program had the id this process has now: ids are soon given out again.
    QTest::newRow("this process's id") << true;
}

void TestInstanceLock::lockOfDeadProgramIsTaken()
{
    QFETCH(bool, samePid);
    QVERIFY(m_dir.isValid());
    const QString path = m_dir.filePath(samePid ? "reused.lock" : "stale.lock");

    // A process that has ended: this test program, asked only to list its functions.
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), { "-functions" });
    QVERIFY(child.waitForStarted(30000));
    const qint64 deadPid = samePid ? QCoreApplication::applicationPid() : child.processId();
    QVERIFY(child.waitForFinished(30000));

    // The lock file as a program writes it, with the dead process as its owner.
    QByteArray contents;
    {
        QLockFile own(path);
        QVERIFY(own.tryLock(0));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        contents = f.readAll();
        f.close();
        own.unlock();
    }
    QVERIFY(!QFileInfo::exists(path));
    QList<QByteArray> lines = contents.split('\n');
    QVERIFY(lines.size() >= 3);
    QCOMPARE(lines[0], QByteArray::number(QCoreApplication::applicationPid()));
    lines[0] = QByteArray::number(deadPid);
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(lines.join('\n'));
    }

    InstanceLock lock(path);
    QVERIFY(lock.tryLock());
    qint64 pid = 0;
    QString host, app;
    QLockFile probe(path);
    QVERIFY(probe.getLockInfo(&pid, &host, &app));
    QCOMPARE(pid, QCoreApplication::applicationPid());
}

void TestInstanceLock::defaultPathIsPerUser()
{
#ifdef Q_OS_WIN
    // The runtime folder is a folder of the user's profile there, which other users cannot
    // write to, and the name carries the user's name as well.
    const QFileInfo where(InstanceLock::defaultPath());
    const QString profile = QDir::fromNativeSeparators(qEnvironmentVariable("USERPROFILE"));
    QVERIFY(!profile.isEmpty());
    QVERIFY2(where.absoluteFilePath().startsWith(profile, Qt::CaseInsensitive),
        qPrintable(where.absoluteFilePath()));
    const QString user = qEnvironmentVariable("USERNAME");
    if (!user.isEmpty())
        QCOMPARE(where.fileName(), "vorlane-" + user + ".lock");
    InstanceLock first;
    InstanceLock second;
    QVERIFY(first.tryLock());
    QVERIFY(QFileInfo::exists(where.filePath()));
    QVERIFY(!second.tryLock());
#else
    QVERIFY(m_dir.isValid());
    const QByteArray oldRuntime = qgetenv("XDG_RUNTIME_DIR");
    const auto restore = qScopeGuard([&] { qputenv("XDG_RUNTIME_DIR", oldRuntime); });
    QTemporaryDir runtime;
    QVERIFY(runtime.isValid());
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));

    const QFileInfo where(InstanceLock::defaultPath());
    QCOMPARE(where.absolutePath(), QFileInfo(runtime.path()).absoluteFilePath());
    QVERIFY(where.fileName().startsWith("vorlane-"));
    QVERIFY(where.fileName().endsWith(".lock"));
    const QString user = qEnvironmentVariable("USER");
    if (!user.isEmpty())
        QCOMPARE(where.fileName(), "vorlane-" + user + ".lock");

    InstanceLock first;
    InstanceLock second;
    QVERIFY(first.tryLock());
    QVERIFY(QFileInfo::exists(where.filePath()));
    QVERIFY(!second.tryLock());
#endif
}

// A folder where no lock file can be made is no second instance: the program runs.
void TestInstanceLock::lockThatCannotBeMadeDoesNotStopTheProgram()
{
    QVERIFY(m_dir.isValid());
    QFile plain(m_dir.filePath("not-a-folder"));
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();
    InstanceLock lock(m_dir.filePath("not-a-folder/vorlane.lock"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("cannot create the instance lock"));
    QVERIFY(lock.tryLock());
}

// The running program's channel for a second start goes with it, by stopListening() at the exit
// or by its end; a second start then finds no program to ask. What lies at the pipe's place
// and is not the program's own pipe stays.
void TestInstanceLock::channelLeavesNothingBehind_data()
{
    QTest::addColumn<bool>("byDestructor");
    QTest::addColumn<bool>("replaced");
    QTest::newRow("stopped at the exit") << false << false;
    QTest::newRow("ended with the program") << true << false;
#ifndef Q_OS_WIN
    QTest::newRow("another pipe at its place") << false << true;
#endif
}

void TestInstanceLock::channelLeavesNothingBehind()
{
    QFETCH(bool, byDestructor);
    QFETCH(bool, replaced);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString lock = dir.filePath("channel.lock");
    const QString pipe = lock + ".show";
    InstanceChannel second(lock);
    {
        InstanceChannel running(lock);
        QVERIFY(running.listen());
        QVERIFY(second.askToShow());
#ifndef Q_OS_WIN
        QVERIFY(QFileInfo::exists(pipe));
        if (replaced) {
            QVERIFY(QFile::remove(pipe));
            QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        }
#endif
        if (!byDestructor)
            running.stopListening();
    }
    QCOMPARE(QFileInfo::exists(pipe), replaced);
    if (!replaced)
        QVERIFY(!second.askToShow());
}

// Each request of a second start reaches the running program on its own thread, also one that
// comes after an earlier one was handled; a request still on its way when the running program's
// channel ends goes nowhere.
void TestInstanceLock::secondStartReachesRunningProgram()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString lock = dir.filePath("channel.lock");
    const InstanceChannel second(lock);
    {
        InstanceChannel running(lock);
        QVERIFY(running.listen());
        QSignalSpy asked(&running, &InstanceChannel::showRequested);
        QVERIFY(second.askToShow());
        QVERIFY(asked.wait(5000));
        QCOMPARE(asked.count(), 1);
        QVERIFY(second.askToShow());
        QTRY_COMPARE_WITH_TIMEOUT(asked.count(), 2, 5000);
    }
    {
        InstanceChannel running(lock);
        QVERIFY(running.listen());
        QVERIFY(second.askToShow());
    }
    QCoreApplication::processEvents();
}

QTEST_GUILESS_MAIN(TestInstanceLock)
#include "tst_instancelock.moc"
