#include "platform/systemports.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#ifdef Q_OS_LINUX
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>
#endif

using namespace vorlane;

// The machine's ports from the system's records, and the description file of test builds.
class TestSystemPorts : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    std::string path(const char *name) const { return m_dir.filePath(name).toStdString(); }
    void describeInFile(const QByteArray &lines)
    {
        QFile file(m_dir.filePath("ports"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(lines);
        file.close();
        qputenv("VORLANE_TEST_PORTS", file.fileName().toLocal8Bit());
    }

private slots:
    void cleanup() { qunsetenv("VORLANE_TEST_PORTS"); }

    // Whatever the machine has: every port is named, said what it is, and found by its setting.
    void listedPortsAreDescribed()
    {
        SystemPorts ports;
        for (const PortInfo &info : ports.presentPorts()) {
            qInfo("%s (setting %s): %s", info.name.c_str(), info.port.c_str(),
                info.description.c_str());
            QVERIFY(!info.name.empty());
            QVERIFY(!info.port.empty());
            QVERIFY(!info.description.empty());
            const auto found = ports.describe(info.port);
            QVERIFY(found);
            QCOMPARE(found->name, info.name);
            QVERIFY(!ports.isAbsent(info.port));
        }
    }

    void absentOnlyWhenSurelyNotThere()
    {
        SystemPorts ports;
        QVERIFY(!ports.isAbsent("abc")); // names no port: the line refuses it, as before
        QVERIFY(!ports.isAbsent(""));
#ifdef Q_OS_WIN
        QVERIFY(ports.isAbsent("250"));
#else
        QVERIFY(ports.isAbsent(path("ttyUSB-gone")));
        QVERIFY(ports.isAbsent(path("no-folder/ttyUSB0")));
        // There, even if no serial device: the line tells what is wrong with it.
        QVERIFY(!ports.isAbsent("/dev/null"));
#endif
    }

#ifdef Q_OS_LINUX
    // Not in the system's list, yet known for what it is; no adapter behind it.
    void pseudoTerminalIsDescribed()
    {
        const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
        QVERIFY(master >= 0);
        QVERIFY(::grantpt(master) == 0 && ::unlockpt(master) == 0);
        const std::string slave = ::ptsname(master);
        SystemPorts ports;
        const auto info = ports.describe(slave);
        ::close(master);
        QVERIFY(info);
        QCOMPARE(info->description, std::string("pseudo-terminal"));
        QVERIFY(!info->adapter);
    }
#endif

    // A test build reads the description file; any other build leaves it alone.
    void descriptionFileOfTestBuilds()
    {
#ifdef Q_OS_WIN
        const std::string device = "COM250";
        const std::string setting = "250";
#else
        QFile pseudo(m_dir.filePath("pty0"));
        QVERIFY(pseudo.open(QIODevice::WriteOnly));
        pseudo.close();
        const std::string device = path("pty0");
        const std::string setting = device;
        // A link to it, as a stable name is, means the same port.
        QVERIFY(QFile::link(m_dir.filePath("pty0"), m_dir.filePath("by-id-link")));
#endif
        describeInFile(QByteArray::fromStdString("# test ports\n" + device
            + "\t1A86:7523:\tUSB serial (1A86:7523)\r\nbroken line without tabs\n"));
        SystemPorts ports;
        const auto info = ports.describe(setting);
        if (!SystemPorts::readsTestPorts()) {
            QVERIFY(!info);
            return;
        }
        QVERIFY(info);
        QCOMPARE(info->name, device);
        QCOMPARE(info->port, setting);
        QCOMPARE(info->description, std::string("USB serial (1A86:7523)"));
        QVERIFY(info->adapter);
        QCOMPARE(adapterText(*info->adapter), std::string("1A86:7523:"));
        QVERIFY(!ports.isAbsent(setting));
#ifndef Q_OS_WIN
        const auto linked = ports.describe(path("by-id-link"));
        QVERIFY(linked);
        QCOMPARE(linked->name, device);
#endif
    }
};

QTEST_GUILESS_MAIN(TestSystemPorts)
#include "tst_systemports.moc"
