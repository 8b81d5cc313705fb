// The Windows serial line against the controller simulator. The test runner maps two COM ports
// of the test's Wine prefix onto simulators: VORLANE_TEST_PORT answers (state 5, level 150),
// VORLANE_TEST_HANGUP_PORT hangs up after its first answer. VORLANE_TEST_SIMLOG names the log
// of the first, so what reached the controller can be checked byte by byte. On
// VORLANE_TEST_HELD_PORT the far end sends XOFF over and over: the line is held.
#include "platform/winserialline.h"

#include <QFile>
#include <QRegularExpression>
#include <QtTest>

#include <cstdint>
#include <vector>

using namespace vorlane;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Lets the bytes travel to the controller and its answers back.
void letTheLineWork()
{
    QTest::qWait(60);
}

// What the simulator logged as received, in order.
Bytes receivedByController()
{
    QFile log(qEnvironmentVariable("VORLANE_TEST_SIMLOG"));
    if (!log.open(QIODevice::ReadOnly))
        return {};
    static const QRegularExpression rx(QStringLiteral("\\brx\\s+(\\d+)"));
    Bytes got;
    for (const QByteArray &line : log.readAll().split('\n')) {
        const auto m = rx.match(QString::fromLatin1(line));
        if (m.hasMatch())
            got.push_back(static_cast<std::uint8_t>(m.captured(1).toInt()));
    }
    return got;
}

} // namespace

class TestWinSerialLine : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void greetingIsAnswered();
    void readsOneByteOldestFirst();
    void zeroBytesAreKept();
    void discardInputDropsWaitingBytes();
    void refusedPorts_data();
    void refusedPorts();
    void refusedCalls();
    void hangUpWhileIdleIsReported();
    void heldLineFailsWithItsOwnReason();

private:
    void openLine(WinSerialLine &line);
    std::string m_port;
};

void TestWinSerialLine::initTestCase()
{
    m_port = qEnvironmentVariable("VORLANE_TEST_PORT").toStdString();
    if (m_port.empty())
        QSKIP("needs a COM port on the controller simulator (VORLANE_TEST_PORT); "
              "tests/windows/launch.sh provides it under Wine");
}

void TestWinSerialLine::openLine(WinSerialLine &line)
{
    line.setPort(m_port);
    line.setSettings("38400,N,8,1");
    line.setSoftwareFlowControl(true);
    line.open();
    QVERIFY(line.isOpen());
    QCOMPARE(line.systemName(), QStringLiteral("COM") + QString::fromStdString(m_port));
}

void TestWinSerialLine::greetingIsAnswered()
{
    WinSerialLine line;
    openLine(line);
    const std::size_t before = receivedByController().size();
    line.send('P');
    letTheLineWork();
    QCOMPARE(line.read(), std::optional<std::uint8_t>('p'));
    QCOMPARE(line.read(), std::nullopt);
    const Bytes got = receivedByController();
    QVERIFY(got.size() > before);
    QCOMPARE(got.back(), std::uint8_t('P'));
}

void TestWinSerialLine::readsOneByteOldestFirst()
{
    WinSerialLine line;
    openLine(line);
    line.send('R');
    line.send('3');
    letTheLineWork();
    QCOMPARE(line.read(), std::optional<std::uint8_t>(5));
    QCOMPARE(line.read(), std::optional<std::uint8_t>(150));
    QCOMPARE(line.read(), std::nullopt);
    const Bytes got = receivedByController();
    QVERIFY(got.size() >= 2);
    QCOMPARE(Bytes(got.end() - 2, got.end()), Bytes({ 'R', '3' }));
}

void TestWinSerialLine::zeroBytesAreKept()
{
    WinSerialLine line;
    openLine(line);
    // All outputs off, then read back: the zero byte is an answer like any other.
    line.send('W');
    line.send(0);
    line.send('R');
    letTheLineWork();
    QCOMPARE(line.read(), std::optional<std::uint8_t>(0));
    const Bytes got = receivedByController();
    QVERIFY(got.size() >= 3);
    QCOMPARE(Bytes(got.end() - 3, got.end()), Bytes({ 'W', 0, 'R' }));
    // As the other tests expect to find it.
    line.send('W');
    line.send(5);
    letTheLineWork();
}

void TestWinSerialLine::discardInputDropsWaitingBytes()
{
    WinSerialLine line;
    openLine(line);
    line.send('P');
    letTheLineWork();
    line.discardInput();
    QCOMPARE(line.read(), std::nullopt);
}

void TestWinSerialLine::refusedPorts_data()
{
    QTest::addColumn<QString>("port");
    QTest::addColumn<bool>("atSetPort"); // refused when set, or only when opened
    QTest::newRow("empty") << "" << true;
    QTest::newRow("word") << "abc" << true;
    QTest::newRow("zero") << "0" << true;
    QTest::newRow("negative") << "-3" << true;
    QTest::newRow("beyond 16 bits") << "70000" << true;
    QTest::newRow("a path") << "/dev/ttyS0" << true;
    QTest::newRow("absent port") << "99" << false;
}

void TestWinSerialLine::refusedPorts()
{
    QFETCH(QString, port);
    QFETCH(bool, atSetPort);
    WinSerialLine line;
    line.setSettings("38400,N,8,1");
    if (atSetPort) {
        QVERIFY_THROWS_EXCEPTION(LineError, line.setPort(port.toStdString()));
        QVERIFY_THROWS_EXCEPTION(LineError, line.open()); // no port set
    } else {
        line.setPort(port.toStdString());
        QCOMPARE(line.systemName(), QStringLiteral("COM") + port);
        try {
            line.open();
            QFAIL("an absent port opened");
        } catch (const LineError &e) {
            // The system's own reason, after the port's name.
            const QString message = QString::fromStdString(e.what());
            QVERIFY2(message.startsWith(QStringLiteral("COM") + port + QStringLiteral(": "))
                    && message.size() > port.size() + 6,
                qPrintable(message));
        }
    }
    QVERIFY(!line.isOpen());
}

void TestWinSerialLine::refusedCalls()
{
    WinSerialLine line;
    QVERIFY_THROWS_EXCEPTION(LineError, line.setSettings("fast,N,8,1"));
    QVERIFY_THROWS_EXCEPTION(LineError, line.send('P'));
    QVERIFY_THROWS_EXCEPTION(LineError, line.read());
    line.discardInput(); // nothing to drop on a closed line
    line.close();
    openLine(line);
    QVERIFY_THROWS_EXCEPTION(LineError, line.open()); // already open
    QVERIFY(line.isOpen());
    line.close();
    line.close();
    QVERIFY(!line.isOpen());
}

void TestWinSerialLine::hangUpWhileIdleIsReported()
{
    const std::string port = qEnvironmentVariable("VORLANE_TEST_HANGUP_PORT").toStdString();
    if (port.empty())
        QSKIP("needs VORLANE_TEST_HANGUP_PORT");
    WinSerialLine line;
    int lost = 0;
    line.setLostHandler([&] { ++lost; });
    line.setPort(port);
    line.setSettings("38400,N,8,1");
    line.open();
    // The controller answers this one and then goes away; nothing is sent after it.
    line.send('P');
    QTRY_COMPARE_WITH_TIMEOUT(lost, 1, 10000);
    QVERIFY(!line.isOpen());
    QVERIFY_THROWS_EXCEPTION(LineError, line.send('P'));
    QTest::qWait(1200);
    QCOMPARE(lost, 1);
}

void TestWinSerialLine::heldLineFailsWithItsOwnReason()
{
    const std::string port = qEnvironmentVariable("VORLANE_TEST_HELD_PORT").toStdString();
    if (port.empty())
        QSKIP("needs VORLANE_TEST_HELD_PORT");
    WinSerialLine line;
    int lost = 0;
    line.setLostHandler([&] { ++lost; });
    line.setPort(port);
    line.setSettings("38400,N,8,1");
    line.setSoftwareFlowControl(true);
    line.open();
    // The far end's next XOFF comes once the line listens for it.
    QTest::qWait(300);
    std::string reason;
    try {
        line.send('P');
    } catch (const LineError &e) {
        reason = e.what();
    }
    QVERIFY2(reason.find("XOFF") != std::string::npos, reason.c_str());
    QVERIFY(!line.isOpen());
    QTest::qWait(600);
    QCOMPARE(lost, 0);
}

QTEST_GUILESS_MAIN(TestWinSerialLine)
#include "tst_winserialline.moc"
