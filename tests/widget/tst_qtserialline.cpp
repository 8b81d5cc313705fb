// The serial line on a real pseudo-terminal: the test holds the far end (the master) and plays
// the controller there, the line opens the other end by its path as it would open a device.
#include "platform/qtserialline.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#ifdef Q_OS_LINUX
#include <sys/inotify.h>
#endif
#include <termios.h>
#include <unistd.h>
#if defined(Q_OS_MACOS)
#include <util.h>
#else
#include <pty.h>
#endif

using namespace vorlane;

namespace {

using Bytes = std::vector<std::uint8_t>;

// A pseudo-terminal pair: the master is the controller's side, the slave the device path.
struct Pty
{
    int master = -1;
    int slave = -1;
    QString path;

    bool open()
    {
        char name[256] = {};
        if (::openpty(&master, &slave, name, nullptr, nullptr) != 0)
            return false;
        path = QString::fromLocal8Bit(name);
        return true;
    }
    void closeMaster()
    {
        if (master >= 0)
            ::close(master);
        master = -1;
    }
    void close()
    {
        closeMaster();
        if (slave >= 0)
            ::close(slave);
        slave = -1;
    }
    void controllerSends(const Bytes &bytes)
    {
        QCOMPARE(::write(master, bytes.data(), bytes.size()), qint64(bytes.size()));
        // Wait until the bytes are with the slave's side, without running the event loop.
        pollfd p { slave, POLLIN, 0 };
        QCOMPARE(::poll(&p, 1, 2000), 1);
    }
    // XOFF: the line's side stops sending. It takes effect once the system has handled the
    // byte, which shows as the device no longer taking any.
    void controllerHoldsTheLine()
    {
        const std::uint8_t xoff = 0x13;
        QCOMPARE(::write(master, &xoff, 1), qint64(1));
        QVERIFY(QTest::qWaitFor(
            [this] {
                pollfd p { slave, POLLOUT, 0 };
                return ::poll(&p, 1, 0) == 0;
            },
            2000));
    }
    bool controllerHasInput()
    {
        pollfd p { master, POLLIN, 0 };
        return ::poll(&p, 1, 0) == 1;
    }
    // What reached the master, without running the event loop.
    Bytes controllerReceives(std::size_t count)
    {
        Bytes got;
        while (got.size() < count) {
            pollfd p { master, POLLIN, 0 };
            if (::poll(&p, 1, 2000) != 1)
                break;
            std::uint8_t buf[64];
            const ssize_t n = ::read(master, buf, sizeof buf);
            if (n <= 0)
                break;
            got.insert(got.end(), buf, buf + n);
        }
        return got;
    }
};

} // namespace

class TestQtSerialLine : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void sentBytesLeaveAtOnceInOrder();
    void readsOneByteOldestFirst();
    void discardInputDropsWaitingBytes();
    void settingsReachTheDevice_data();
    void settingsReachTheDevice();
    void refusedPorts_data();
    void refusedPorts();
    void refusedCalls();
    void hangUpWhileIdleIsReported();
    void hangUpDuringSendThrows();
    void sendReturnsOnceTheByteHasLeft();
    void heldLineFailsWithItsOwnReason();
    void unaskedBytesDoNotPileUp();

private:
    void openLine(QtSerialLine &line);
    Pty m_pty;
};

void TestQtSerialLine::init()
{
    QVERIFY(m_pty.open());
}

void TestQtSerialLine::cleanup()
{
    m_pty.close();
}

void TestQtSerialLine::openLine(QtSerialLine &line)
{
    line.setPort(m_pty.path.toStdString());
    line.setSettings("38400,N,8,1");
    line.setSoftwareFlowControl(true);
    line.open();
    QVERIFY(line.isOpen());
}

void TestQtSerialLine::sentBytesLeaveAtOnceInOrder()
{
    QtSerialLine line;
    openLine(line);
    QCOMPARE(line.systemName(), m_pty.path);
    // "W", a wait, the state: the first byte must be on the line before the wait starts, so no
    // event loop runs between the send and the check.
    line.send('W');
    QCOMPARE(m_pty.controllerReceives(1), Bytes({ 'W' }));
    line.send(0);
    line.send(6);
    line.send(250);
    line.send('l');
    QCOMPARE(m_pty.controllerReceives(4), Bytes({ 0, 6, 250, 'l' }));
}

void TestQtSerialLine::readsOneByteOldestFirst()
{
    QtSerialLine line;
    openLine(line);
    QCOMPARE(line.read(), std::nullopt);
    // Read straight away, before the line's notification has had a chance to run.
    m_pty.controllerSends({ 'p', 0, 7 });
    QCOMPARE(line.read(), std::optional<std::uint8_t>('p'));
    QCOMPARE(line.read(), std::optional<std::uint8_t>(0));
    m_pty.controllerSends({ 250 });
    QCOMPARE(line.read(), std::optional<std::uint8_t>(7));
    QCOMPARE(line.read(), std::optional<std::uint8_t>(250));
    QCOMPARE(line.read(), std::nullopt);
}

void TestQtSerialLine::discardInputDropsWaitingBytes()
{
    QtSerialLine line;
    openLine(line);
    m_pty.controllerSends({ 'a', 'b', 'c' });
    QCOMPARE(line.read(), std::optional<std::uint8_t>('a'));
    // "b" and "c" are taken in by now; "x" and "y" still wait with the system.
    m_pty.controllerSends({ 'x', 'y' });
    line.discardInput();
    QCOMPARE(line.read(), std::nullopt);
    m_pty.controllerSends({ 'p' });
    QCOMPARE(line.read(), std::optional<std::uint8_t>('p'));
}

void TestQtSerialLine::settingsReachTheDevice_data()
{
    QTest::addColumn<QString>("settings");
    QTest::addColumn<bool>("flowControl");
    QTest::addColumn<bool>("whileOpen");
    QTest::addColumn<int>("speed");
    QTest::addColumn<int>("dataBits");
    QTest::addColumn<char>("parity");
    QTest::addColumn<int>("stopBits");

    QTest::newRow("default") << "38400,N,8,1" << true << false << int(B38400) << 8 << 'N' << 1;
    QTest::newRow("19200") << "19200,N,8,1" << true << false << int(B19200) << 8 << 'N' << 1;
    QTest::newRow("57600") << "57600,N,8,1" << true << false << int(B57600) << 8 << 'N' << 1;
    QTest::newRow("115200") << "115200,N,8,1" << true << false << int(B115200) << 8 << 'N' << 1;
    QTest::newRow("2 stop bits") << " 9600 , n , 8 , 2 " << false << false << int(B9600) << 8 << 'N'
                                 << 2;
    QTest::newRow("changed while open")
        << "115200,N,8,1" << true << true << int(B115200) << 8 << 'N' << 1;
}

void TestQtSerialLine::settingsReachTheDevice()
{
    QFETCH(QString, settings);
    QFETCH(bool, flowControl);
    QFETCH(bool, whileOpen);
    QFETCH(int, speed);
    QFETCH(int, dataBits);
    QFETCH(char, parity);
    QFETCH(int, stopBits);

    QtSerialLine line;
    line.setPort(m_pty.path.toStdString());
    if (whileOpen) {
        line.setSettings("19200,N,8,2");
        line.setSoftwareFlowControl(!flowControl);
        line.open();
    }
    line.setSettings(settings.toStdString());
    line.setSoftwareFlowControl(flowControl);
    if (!whileOpen)
        line.open();

    termios t {};
    QCOMPARE(::tcgetattr(m_pty.slave, &t), 0);
    QCOMPARE(int(::cfgetospeed(&t)), speed);
    QCOMPARE(int(::cfgetispeed(&t)), speed);
    const tcflag_t sizes[] = { CS5, CS6, CS7, CS8 };
    QCOMPARE(t.c_cflag & CSIZE, sizes[dataBits - 5]);
    QCOMPARE(bool(t.c_cflag & PARENB), parity != 'N');
    if (parity != 'N')
        QCOMPARE(bool(t.c_cflag & PARODD), parity == 'O');
    QCOMPARE(bool(t.c_cflag & CSTOPB), stopBits == 2);
    QCOMPARE(bool(t.c_iflag & IXON), flowControl);
    QCOMPARE(bool(t.c_iflag & IXOFF), flowControl);
}

void TestQtSerialLine::refusedPorts_data()
{
    QTest::addColumn<QString>("port");
    // Only a device that is not there counts as absent: the search after a lost link keeps
    // trying such a port, while anything else refused asks for other settings.
    QTest::addColumn<bool>("absent");
    QTest::newRow("empty") << "" << false;
    QTest::newRow("word") << "abc" << false;
    QTest::newRow("zero") << "0" << false;
    QTest::newRow("negative") << "-1" << false;
    QTest::newRow("beyond 16 bits") << "99999" << false;
    QTest::newRow("300 characters") << QString(300, u'7') << false;
    QTest::newRow("long path") << u'/' + QString(300, u'a') << false;
    QTest::newRow("missing device") << "/nonexistent" << true;
    QTest::newRow("null device") << "/dev/null" << false;
    QTest::newRow("regular file") << "<file>" << false;
    QTest::newRow("folder") << "<folder>" << false;
}

void TestQtSerialLine::refusedPorts()
{
    QFETCH(QString, port);
    QFETCH(bool, absent);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath("passwd");
    const QByteArray content = "root:x:0:0:root:/root:/bin/sh\n";
    {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    const QDateTime modified = QFileInfo(file).lastModified();
    port.replace("<file>", file).replace("<folder>", dir.path());
#ifdef Q_OS_LINUX
    // Tells whether the file was even opened for writing, which the contents cannot show.
    const int watch = ::inotify_init1(IN_NONBLOCK);
    QVERIFY(watch >= 0);
    const auto closeWatch = qScopeGuard([watch] { ::close(watch); });
    QVERIFY(
        ::inotify_add_watch(watch, QFile::encodeName(file).constData(), IN_CLOSE_WRITE | IN_MODIFY)
        >= 0);
#endif

    QtSerialLine line;
    bool refused = false;
    try {
        line.setPort(port.toStdString());
        line.open();
    } catch (const LineError &e) {
        refused = true;
        QCOMPARE(e.cause() == LineError::Cause::Absent, absent);
        QVERIFY(e.cause() != LineError::Cause::Failed);
    }
    QVERIFY(refused);
    QVERIFY(!line.isOpen());
    QVERIFY_THROWS_EXCEPTION(LineError, line.send('P'));

    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), content);
    QCOMPARE(QFileInfo(file).lastModified(), modified);
#ifdef Q_OS_LINUX
    char events[512];
    QCOMPARE(::read(watch, events, sizeof events), ssize_t(-1));
#endif
}

void TestQtSerialLine::refusedCalls()
{
    QtSerialLine line;
    QVERIFY_THROWS_EXCEPTION(LineError, line.open()); // no port yet
    QVERIFY_THROWS_EXCEPTION(LineError, line.send('P'));
    QVERIFY_THROWS_EXCEPTION(LineError, line.read());
    line.discardInput();
    line.close();

    for (const char *bad : { "", "38400", "38400,X,8,1", "38400,N,9,1", "38400,N,8,3", "0,N,8,1" })
        QVERIFY_THROWS_EXCEPTION(LineError, line.setSettings(bad));

    openLine(line);
    QVERIFY_THROWS_EXCEPTION(LineError, line.open()); // already open
    QVERIFY(line.isOpen());
    // A new port is for the next opening; the open line stays on its device.
    line.setPort("/nonexistent");
    line.send('P');
    QCOMPARE(m_pty.controllerReceives(1), Bytes({ 'P' }));
    line.close();
    QVERIFY(!line.isOpen());
    QVERIFY_THROWS_EXCEPTION(LineError, line.open());
    line.close();

#ifdef Q_OS_LINUX
    // A Linux pseudo-terminal always carries 8 data bits and refuses 7: settings the device
    // refuses fail the opening, which leaves the line closed, and fail at once on an open line.
    line.setPort(m_pty.path.toStdString());
    line.setSettings("38400,N,7,1");
    QVERIFY_THROWS_EXCEPTION(LineError, line.open());
    QVERIFY(!line.isOpen());
    line.setSettings("38400,N,8,1");
    line.open();
    QVERIFY_THROWS_EXCEPTION(LineError, line.setSettings("38400,N,7,1"));
    QVERIFY(line.isOpen());
    line.setSettings("38400,N,8,1");
    line.send('P');
    QCOMPARE(m_pty.controllerReceives(1), Bytes({ 'P' }));
#endif
}

void TestQtSerialLine::hangUpWhileIdleIsReported()
{
    QtSerialLine line;
    int lost = 0;
    bool openWhenLost = true;
    line.setLostHandler([&] {
        ++lost;
        openWhenLost = line.isOpen();
    });
    openLine(line);
    m_pty.closeMaster();
    QCOMPARE(lost, 0); // only from the event loop
    QTRY_COMPARE(lost, 1);
    QVERIFY(!openWhenLost);
    QVERIFY(!line.isOpen());
    QVERIFY_THROWS_EXCEPTION(LineError, line.send('P'));
    // Any report still queued runs now.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QCOMPARE(lost, 1);

    // A device that comes back can be opened again.
    m_pty.close();
    QVERIFY(m_pty.open());
    openLine(line);
    line.send('P');
    QCOMPARE(m_pty.controllerReceives(1), Bytes({ 'P' }));
}

void TestQtSerialLine::hangUpDuringSendThrows()
{
    QtSerialLine line;
    int lost = 0;
    line.setLostHandler([&] { ++lost; });
    openLine(line);
    m_pty.closeMaster();
    QVERIFY_THROWS_EXCEPTION(LineError, line.send('P'));
    QVERIFY(!line.isOpen());
    // The failing send has told the caller; the handler does not report it again, also once
    // whatever was queued has run.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QCOMPARE(lost, 0);
}

void TestQtSerialLine::sendReturnsOnceTheByteHasLeft()
{
    QtSerialLine line;
    openLine(line);
    m_pty.controllerHoldsTheLine();
    // The controller lets go a little later; the send waits for it, and when it returns the
    // byte is with the controller, before any wait that follows could start.
    const int master = m_pty.master;
    std::thread release([master] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const std::uint8_t xon = 0x11;
        (void)::write(master, &xon, 1);
    });
    bool sent = true;
    try {
        line.send('W');
    } catch (const LineError &) {
        sent = false;
    }
    release.join();
    QVERIFY(sent);
    QVERIFY(m_pty.controllerHasInput());
    line.send(6);
    QCOMPARE(m_pty.controllerReceives(2), Bytes({ 'W', 6 }));
    QVERIFY(line.isOpen());
}

void TestQtSerialLine::heldLineFailsWithItsOwnReason()
{
    // Held right after the opening, and held while online after a first exchange.
    for (const bool online : { false, true }) {
        QtSerialLine line;
        int lost = 0;
        line.setLostHandler([&] { ++lost; });
        openLine(line);
        if (online) {
            line.send('P');
            QCOMPARE(m_pty.controllerReceives(1), Bytes({ 'P' }));
        }
        m_pty.controllerHoldsTheLine();
        std::string reason;
        try {
            line.send('W');
        } catch (const LineError &e) {
            reason = e.what();
            QCOMPARE(e.cause(), LineError::Cause::Failed);
        }
        QVERIFY2(reason.find("XOFF") != std::string::npos, reason.c_str());
        QVERIFY2(reason.find("went away") == std::string::npos, reason.c_str());
        QVERIFY(!line.isOpen());
        // Once the controller lets go, the command that failed does not reach it late.
        const std::uint8_t xon = 0x11;
        QCOMPARE(::write(m_pty.master, &xon, 1), qint64(1));
        QCoreApplication::processEvents();
        QVERIFY(!m_pty.controllerHasInput());
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        QCOMPARE(lost, 0);
        // The device is fine: it opens again and carries bytes.
        openLine(line);
        line.send('P');
        QCOMPARE(m_pty.controllerReceives(1), Bytes({ 'P' }));
        line.close();
    }
}

void TestQtSerialLine::unaskedBytesDoNotPileUp()
{
    QtSerialLine line;
    int lost = 0;
    line.setLostHandler([&] { ++lost; });
    openLine(line);
    // A controller that talks while nobody asks, with the event loop running as when the
    // program is online and idle: 64 KiB in small pieces.
    Bytes chunk(256);
    for (std::size_t i = 0; i < chunk.size(); ++i)
        chunk[i] = static_cast<std::uint8_t>(i == 0x11 || i == 0x13 ? 0 : i);
    for (int i = 0; i < 256; ++i) {
        m_pty.controllerSends(chunk);
        QCoreApplication::processEvents();
    }
    QCoreApplication::processEvents();
    // The line keeps a few of the oldest and nothing more.
    Bytes kept;
    while (const auto byte = line.read())
        kept.push_back(*byte);
    QVERIFY2(kept.size() <= 64, QByteArray::number(qsizetype(kept.size())).constData());
    QVERIFY(!kept.empty());
    QCOMPARE(kept, Bytes(chunk.begin(), chunk.begin() + kept.size()));
    // A request after the chatter gets its own reply.
    m_pty.controllerSends({ 9, 9, 9 });
    QCoreApplication::processEvents();
    line.discardInput();
    m_pty.controllerSends({ 'p' });
    QCOMPARE(line.read(), std::optional<std::uint8_t>('p'));
    // Unread bytes waiting do not hide a hang-up.
    m_pty.controllerSends(chunk);
    QCoreApplication::processEvents();
    m_pty.closeMaster();
    QTRY_COMPARE(lost, 1);
}

QTEST_GUILESS_MAIN(TestQtSerialLine)
#include "tst_qtserialline.moc"
