#include "support/rigpertest.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace vorlane;
using namespace vorlane::test;
using Outcome = StartupRig::Outcome;
using Ms = VirtualPump::Ms;

namespace {

constexpr Ms Settle = 1500;
constexpr Ms LongReply = 20;
constexpr Ms ShortReply = 10;
constexpr Ms LateReply = 40;
constexpr Ms PollGap = 2500;

struct Sent
{
    char byte;
    Ms time;
};

} // namespace

// Controllers that answer late, as behind a USB serial adapter, and controllers that restart
// and stay deaf for a while after the line opens.
class TestLateReplies : public QObject
{
    Q_OBJECT

private:
    RigPerTest m_rig;

    StartupRig &rig() { return *m_rig; }
    std::vector<std::pair<char, Ms>> sent() const
    {
        std::vector<std::pair<char, Ms>> all;
        for (const auto &w : m_rig->line.sentWithTimes())
            all.emplace_back(char(w.byte), w.time);
        return all;
    }

private slots:
    void init()
    {
        m_rig.renew();
        rig().line.controller().setState(5);
        rig().line.controller().setLevel(200);
    }
    void cleanup() { m_rig.clear(); }

    // A controller that answers within the waits sees the bytes at the times it always did.
    void onTimeControllerKeepsItsTimes_data()
    {
        QTest::addColumn<int>("delay");
        QTest::newRow("2 ms") << 2;
        QTest::newRow("9 ms") << 9;
        QTest::newRow("10 ms, at the end of the shortest wait") << 10;
    }
    void onTimeControllerKeepsItsTimes()
    {
        QFETCH(int, delay);
        rig().line.setReplyDelay(delay);
        QCOMPARE(rig().run(), Outcome::Returned);
        const std::vector<std::pair<char, Ms>> expected
            = { { 'P', Settle }, { 'R', Settle + LongReply }, { '3', Settle + 2 * LongReply } };
        QCOMPARE(sent(), expected);
        QCOMPARE(rig().view.calls().back().time, Settle + 2 * LongReply + ShortReply);
        QCOMPARE(rig().view.count("RequestSettings"), 0);
    }

    // Replies after the wait but within 40 ms more: online, no dialog, no message but the
    // link being up.
    void lateRepliesComeOnline_data()
    {
        QTest::addColumn<int>("delay");
        QTest::newRow("14 ms, a USB adapter") << 14;
        QTest::newRow("45 ms") << 45;
        QTest::newRow("50 ms, the last moment for the brightness") << 50;
    }
    void lateRepliesComeOnline()
    {
        QFETCH(int, delay);
        rig().line.setReplyDelay(delay);
        QCOMPARE(rig().run(), Outcome::Returned);
        QCOMPARE(rig().view.count("RequestSettings"), 0);
        QVERIFY(rig().view.online);
        QCOMPARE(rig().view.percent, 80);
        QCOMPARE(int(rig().vars.State), 5);
        QCOMPARE(rig().line.sent(), (std::vector<std::uint8_t> { 'P', 'R', '3' }));
        // Each request goes out once its reply is in, never before the wait it has always had.
        const auto wire = rig().line.sentWithTimes();
        QCOMPARE(wire[0].time, Settle);
        QCOMPARE(wire[1].time, Settle + std::max<Ms>(LongReply, delay));
        QCOMPARE(rig().report.texts(), std::vector<std::string> { "up 2 38400 5 80" });
    }

    // 60 ms is too late for the brightness (10 + 40 ms): the dialog opens there. The level that
    // comes after is stale by the confirmation: "3" is sent again and its own answer is read.
    void replyAt60msStillFails()
    {
        rig().line.setReplyDelay(60);
        rig().view.onRequestSettings = [&] {
            rig().line.setReplyDelay(2);
            rig().line.controller().setLevel(100);
            rig().confirmAt(rig().pump.now() + 500, "COM2", "38400");
        };
        QCOMPARE(rig().run(), Outcome::Returned);
        QCOMPARE(rig().view.count("RequestSettings"), 1);
        const Ms brightness = rig().sendTimes('3').at(0);
        QCOMPARE(rig().report.lines.at(0).time, brightness + ShortReply + LateReply);
        QCOMPARE(rig().report.lines.at(0).what,
            std::string("settings reading the brightness 2 38400: the controller did not answer"));
        QCOMPARE(rig().sendTimes('3').at(1), brightness + ShortReply + LateReply + 500);
        QCOMPARE(rig().report.lines.back().what, std::string("up 2 38400 5 40 again"));
    }

    // Deaf for 3 s after the opening, then answering after 14 ms: the full ping goes
    // unanswered, the first short ping is answered late, and the full ping right after it too.
    void deafAfterOpeningIsFoundWhilePolling()
    {
        rig().line.setDeafAfterOpen(3000);
        rig().line.setReplyDelay(14);
        QCOMPARE(rig().run(), Outcome::Returned);
        const Ms shortPing = Settle + LongReply + LateReply + PollGap;
        const Ms fullPing = shortPing + 15; // the "p" at 14 ms, seen at the next look
        QCOMPARE(rig().sendTimes('P'), (std::vector<Ms> { Settle, shortPing, fullPing }));
        QCOMPARE(rig().view.count("RequestSettings"), 0);
        QVERIFY(rig().view.online);
        QCOMPARE(rig().report.texts(),
            (std::vector<std::string> { "polling 2 38400", "up 2 38400 5 80 again" }));
        QCOMPARE(rig().report.lines[0].time, Settle + LongReply + LateReply);
    }

    // A "p" that comes after a short ping's wait and before the next short ping is taken as its
    // answer: the full ping follows at once. Any other byte there is stale and dropped.
    void answerBeforeTheShortPing_data()
    {
        QTest::addColumn<int>("byte");
        QTest::addColumn<bool>("answer");
        QTest::newRow("p") << int('p') << true;
        QTest::newRow("P") << int('P') << false;
        QTest::newRow("state byte") << 5 << false;
    }
    void answerBeforeTheShortPing()
    {
        QFETCH(int, byte);
        QFETCH(bool, answer);
        rig().line.setControllerPresent(false);
        const Ms firstShort = Settle + LongReply + LateReply + PollGap;
        const Ms secondShort = firstShort + ShortReply + LateReply + PollGap;
        rig().line.arriveAt(firstShort + 200, std::uint8_t(byte));
        rig().pump.at(firstShort + 300, [&] { rig().line.setControllerPresent(true); });
        rig().pump.setTimeLimit(secondShort + 1000);
        const Outcome outcome = rig().run();
        const auto pings = rig().sendTimes('P');
        QCOMPARE(pings.at(2), secondShort);
        if (answer) {
            QCOMPARE(outcome, Outcome::Returned);
            QCOMPARE(pings.size(), std::size_t(3)); // the full ping only, answered at once
            QCOMPARE(rig().sendTimes('R'), std::vector<Ms> { secondShort + LongReply });
        } else {
            // The short ping goes out and is answered; then the full ping.
            QCOMPARE(outcome, Outcome::Returned);
            QCOMPARE(pings,
                (std::vector<Ms> { Settle, firstShort, secondShort, secondShort + ShortReply }));
        }
        QVERIFY(rig().view.online);
    }

    // The "3W Led" switch waits for a late brightness in the same way.
    void ledSwitchTakesALateBrightness()
    {
        rig().line.controller().setState(1);
        QCOMPARE(rig().run(), Outcome::Returned);
        rig().line.setReplyDelay(30);
        rig().line.controller().setLevel(100);
        rig().pump.userAt(5000, [&] { rig().outputs.toggleLed(); });
        QCOMPARE(rig().idleUntil(6000), Outcome::Returned);
        QCOMPARE(rig().view.percent, 40);
        QCOMPARE(rig().sendTimes('W'), std::vector<Ms> { 5030 });
        QCOMPARE(int(rig().line.controller().state()), 5);
    }
};

QTEST_GUILESS_MAIN(TestLateReplies)
#include "tst_latereplies.moc"
