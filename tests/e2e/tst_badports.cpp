// Ports that name no serial line: each one leads to the settings dialog, the program lives on,
// nothing is written to what the port names, and a good port typed in brings the link up.

#include "usability.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>

using namespace e2e;

namespace {

// What a path is now: its bytes (a folder: its names) and its times, to see that nothing
// wrote to it. Nothing for a path that is not there.
struct Standing
{
    bool exists = false;
    QByteArray content;
    timespec modified {};
    timespec changed {};
    off_t size = 0;

    bool operator==(const Standing &o) const
    {
        return exists == o.exists && content == o.content && size == o.size
            && modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec
            && changed.tv_sec == o.changed.tv_sec && changed.tv_nsec == o.changed.tv_nsec;
    }
};

Standing standingOf(const QString &path)
{
    Standing s;
    struct stat info
    { };
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &info) != 0)
        return s;
    s.exists = true;
    s.modified = info.st_mtim;
    s.changed = info.st_ctim;
    s.size = info.st_size;
    if (S_ISREG(info.st_mode)) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            s.content = file.readAll();
    } else if (S_ISDIR(info.st_mode)) {
        s.content = QDir(path).entryList(QDir::AllEntries | QDir::Hidden).join('\n').toUtf8();
    }
    return s;
}

} // namespace

class TestBadPorts : public QObject
{
    Q_OBJECT
private slots:
    void dialogThenRecovery_data();
    void dialogThenRecovery();
};

void TestBadPorts::dialogThenRecovery_data()
{
    // The port as Settings.ini gives it; "<dir>" stands for the test's own folder.
    QTest::addColumn<QString>("port");

    QTest::newRow("empty") << QString();
    QTest::newRow("abc") << QStringLiteral("abc");
    QTest::newRow("0") << QStringLiteral("0");
    QTest::newRow("-1") << QStringLiteral("-1");
    QTest::newRow("99999") << QStringLiteral("99999");
    QTest::newRow("300 characters") << QString(300, QLatin1Char('7'));
    QTest::newRow("/nonexistent") << QStringLiteral("/nonexistent");
    QTest::newRow("/dev/null") << QStringLiteral("/dev/null");
    // A file of the test's own stands in for /etc/passwd: a regular file one may write to.
    QTest::newRow("a regular file") << QStringLiteral("<dir>/passwd");
    QTest::newRow("a folder") << QStringLiteral("<dir>/folder");
}

void TestBadPorts::dialogThenRecovery()
{
    QFETCH(QString, port);

    Scene s;
    QString error;
    QVERIFY2(s.prepare(Scene::controllerWith(3, 200), &error, false), qPrintable(error));
    port.replace(QLatin1String("<dir>"), s.dir.path());
    const QString passwd = s.dir.filePath(QStringLiteral("passwd"));
    const QString folder = s.dir.filePath(QStringLiteral("folder"));
    {
        QFile file(passwd);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.write("root:x:0:0:root:/root:/bin/bash\n"
                           "daemon:x:1:1:daemon:/usr/sbin:/usr/sbin/nologin\n")
            > 0);
        file.close();
        // Dated far back, so that any write would show in its time.
        const timespec past[2] = { { 1000000000, 0 }, { 1000000000, 0 } };
        QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(passwd).constData(), past, 0), 0);
        QVERIFY(QDir().mkpath(QDir(folder).filePath(QStringLiteral("inside"))));
    }
    QVERIFY(s.program.writeSettings(Scene::settingsFor(port)));
    const Standing before = standingOf(port);
    QCOMPARE(before.exists, port.startsWith(QLatin1Char('/')) && port != "/nonexistent");

    QVERIFY2(s.program.start(&error), qPrintable(error));
    QVERIFY2(
        waitUntil([&] { return settingsShown(s); }, 15000), "the settings dialog did not come up");
    QVERIFY(s.program.isRunning());
    QCOMPARE(s.program.trayLook(), TrayLook::Offline);
    QCOMPARE(findEvent(s.controller.log(), QStringLiteral("opened")), -1);
    QVERIFY(standingOf(port) == before);

    QVERIFY2(confirmPort(s, s.typedPort(), &error), qPrintable(error));
    QVERIFY2(waitUntil([&] { return received(s.controller.log()).endsWith('3'); }, 15000),
        "the link did not come up with the good port");
    QCOMPARE(received(s.controller.log()), QByteArray("PR3"));
    QVERIFY(waitUntil([&] { return s.program.trayLook() == TrayLook::Online; }));
    QVERIFY(!settingsShown(s));
    QVERIFY(standingOf(port) == before);
    QVERIFY(s.program.isRunning());
}

QTEST_GUILESS_MAIN(TestBadPorts)
#include "tst_badports.moc"
