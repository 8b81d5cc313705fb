#include "support/rigpertest.h"

#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <fstream>

using namespace vorlane;
using namespace vorlane::test;
using Outcome = StartupRig::Outcome;
using Ms = VirtualPump::Ms;

namespace {

// The start-up's waits, by what they are for.
constexpr Ms Settle = 1500; // after the first opening
constexpr Ms LongReply = 20; // after the "P" of the greeting and after "R"
constexpr Ms ShortReply = 10; // after the "P" of a short ping, after "3", between "W" and its byte
constexpr Ms PollGap = 2500; // before each short ping
constexpr Ms ReopenGap = 500; // between closing and opening the line again
constexpr Ms LateReply = 40; // how much longer a missing reply is waited for

constexpr Ms FirstPing = Settle;
// A silent controller: the greeting goes unanswered, then the short pings.
constexpr Ms FirstShortPing = FirstPing + LongReply + LateReply + PollGap;
constexpr Ms PollCycle = ShortReply + LateReply + PollGap;

} // namespace

class TestStartup : public QObject
{
    Q_OBJECT

private:
    RigPerTest m_rig;

    std::string folder() const { return m_rig.folder(); }
    void writeSettings(const std::string &text)
    {
        std::ofstream(m_rig->settingsPath, std::ios::binary) << text;
    }
    StartupRig &rig() { return *m_rig; }
    std::vector<std::string> lineCalls() const
    {
        std::vector<std::string> calls;
        for (const auto &c : m_rig->line.calls())
            calls.push_back(c.what);
        return calls;
    }
    QByteArray sentBytes() const
    {
        const auto sent = m_rig->line.sent();
        return QByteArray(
            reinterpret_cast<const char *>(sent.data()), static_cast<qsizetype>(sent.size()));
    }
    Ms shownAt(const std::string &what) const { return m_rig->viewCallTime(what); }
    std::vector<Ms> openTimes() const { return m_rig->openTimes(); }

private slots:
    void init()
    {
        QVERIFY(m_rig.isValid());
        m_rig.renew();
    }
    void cleanup() { m_rig.clear(); }

    void answeringControllerIsReadBack_data()
    {
        QTest::addColumn<int>("stateReply");
        QTest::addColumn<bool>("reset");
        QTest::addColumn<QString>("lamps");
        QTest::newRow("state 5") << 5 << false << "1 0 1";
        QTest::newRow("state 7 kept") << 7 << false << "1 1 1";
        QTest::newRow("zero byte is all off") << 0 << false << "0 0 0";
        QTest::newRow("state 8 reset") << 8 << true << "0 0 0";
        QTest::newRow("state 9 reset") << 9 << true << "0 0 0";
        QTest::newRow("state 255 reset") << 255 << true << "0 0 0";
    }
    void answeringControllerIsReadBack()
    {
        QFETCH(int, stateReply);
        QFETCH(bool, reset);
        QFETCH(QString, lamps);
        rig().line.controller().setState(std::uint8_t(stateReply));
        rig().line.controller().setLevel(125);

        QCOMPARE(rig().run(), Outcome::Returned);
        QCOMPARE(rig().startup.phase(), LinkSupervisor::Phase::Done);

        // The line is configured before it is opened: port 2 and 38400 without a file.
        const std::vector<std::string> config
            = { "port 2", "settings 38400,N,8,1", "flow on", "open" };
        QCOMPARE(rig().line.calls().size(), config.size());
        for (std::size_t i = 0; i < config.size(); ++i)
            QCOMPARE(rig().line.calls()[i].what, config[i]);

        const auto sent = rig().line.sentWithTimes();
        using Bytes = std::vector<std::uint8_t>;
        const Bytes expected = reset ? Bytes { 'P', 'R', 'W', 0, '3' } : Bytes { 'P', 'R', '3' };
        QCOMPARE(rig().line.sent(), expected);
        QCOMPARE(sent[0].time, 1500); // settle after the opening
        QCOMPARE(sent[1].time, 1520); // "R" right after the 20 ms for the "p"
        if (reset)
            QVERIFY(sent[3].time - sent[2].time >= 10);
        QCOMPARE(rig().line.controller().state(), reset ? 0 : stateReply);

        const std::vector<std::string> shown = { "ShowBrightness 0", "ShowOffline",
            "ShowLinkUp 2 38400", "ShowOutputs " + lamps.toStdString(), "ShowBrightness 50" };
        QCOMPARE(rig().view.callNames(), shown);
        QCOMPARE(int(rig().vars.State), reset ? 0 : stateReply);
    }

    void brightnessReplyBecomesPercent_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<int>("percent");
        const int table[][2] = { { 0, 0 }, { 1, 0 }, { 2, 1 }, { 4, 2 }, { 125, 50 }, { 248, 99 },
            { 249, 100 }, { 250, 100 }, { 251, 100 }, { 252, 101 }, { 253, 101 }, { 254, 102 },
            { 255, 102 } };
        for (const auto &row : table)
            QTest::addRow("level %d", row[0]) << row[0] << row[1];
    }
    void brightnessReplyBecomesPercent()
    {
        QFETCH(int, level);
        QFETCH(int, percent);
        rig().line.controller().setLevel(std::uint8_t(level));
        QCOMPARE(rig().run(), Outcome::Returned);
        QCOMPARE(rig().view.calls().back().what, "ShowBrightness " + std::to_string(percent));
        QCOMPARE(int(rig().vars.Brightness), percent);
    }

    void settingsFileNamesPortAndSpeed()
    {
        writeSettings("[Port]\r\nCOM=7\r\nSpeed=115200\r\n");
        QCOMPARE(rig().run(), Outcome::Returned);
        QCOMPARE(rig().line.port(), std::string("7"));
        QCOMPARE(rig().line.settings(), std::string("115200,N,8,1"));
        QCOMPARE(rig().view.callNames()[2], std::string("ShowLinkUp 7 115200"));
    }

    void silentControllerIsPolled()
    {
        rig().line.setControllerPresent(false);
        rig().pump.setTimeLimit(30000);
        QCOMPARE(rig().run(), Outcome::TimeLimit);

        const auto pings = rig().sendTimes('P');
        QVERIFY(pings.size() >= 10);
        QCOMPARE(pings[0], FirstPing);
        QCOMPARE(pings[1], FirstShortPing);
        for (std::size_t i = 2; i < pings.size(); ++i)
            QCOMPARE(pings[i] - pings[i - 1], PollCycle);
        QCOMPARE(rig().line.sent().size(), pings.size()); // nothing but pings
        QCOMPARE(rig().view.count("RequestSettings"), 0);
        QCOMPARE(rig().view.count("ShowLinkUp"), 0);
        QVERIFY(rig().vars.Searching);
        QCOMPARE(rig().startup.phase(), LinkSupervisor::Phase::Polling);
        // Told once when the polling starts, never once per poll.
        QCOMPARE(rig().report.texts(), std::vector<std::string> { "polling 2 38400" });
    }

    void wrongPingRepliesAreNoAnswer_data()
    {
        QTest::addColumn<int>("reply");
        QTest::newRow("upper-case P") << int('P');
        QTest::newRow("zero") << 0;
        QTest::newRow("q") << int('q');
    }
    void wrongPingRepliesAreNoAnswer()
    {
        QFETCH(int, reply);
        rig().line.setControllerPresent(false);
        rig().line.arriveAt(FirstPing + 2, std::uint8_t(reply));
        rig().pump.setTimeLimit(5000);
        QCOMPARE(rig().run(), Outcome::TimeLimit);
        QCOMPARE(rig().view.count("ShowLinkUp"), 0);
        // A wrong byte is a reply all the same: no longer wait for another.
        QCOMPARE(rig().sendTimes('P').at(1), FirstPing + LongReply + PollGap);
    }

    void answeredShortPingIsFollowedByFullPing()
    {
        // Silent at first; the controller wakes up before the second short ping.
        auto &controller = rig().line.controller();
        controller.setMode(sim::ControllerModel::Mode::Silent);
        controller.setState(3);
        rig().pump.at(5000, [&] { controller.setMode(sim::ControllerModel::Mode::Answering); });

        QCOMPARE(rig().run(), Outcome::Returned);
        const auto pings = rig().sendTimes('P');
        const Ms answered = FirstShortPing + PollCycle;
        QCOMPARE(pings,
            (std::vector<Ms> { FirstPing, FirstShortPing, answered, answered + ShortReply }));
        QCOMPARE(rig().sendTimes('R'), std::vector<Ms> { answered + ShortReply + LongReply });
        QCOMPARE(rig().view.count("ShowLinkUp"), 1);
    }

    void unansweredFullPingAfterShortPingPollsOn()
    {
        rig().line.setControllerPresent(false);
        rig().line.arriveAt(FirstShortPing + 5, 'p'); // only the first short ping is answered
        rig().pump.setTimeLimit(8000);
        QCOMPARE(rig().run(), Outcome::TimeLimit);
        const Ms fullPing = FirstShortPing + ShortReply;
        QCOMPARE(rig().sendTimes('P'),
            (std::vector<Ms> {
                FirstPing, FirstShortPing, fullPing, fullPing + LongReply + LateReply + PollGap }));
        QVERIFY(rig().vars.Searching);
    }

    void settingsConfirmedWhilePollingReopenTheLine()
    {
        rig().line.setControllerPresent(false);
        rig().confirmAt(3000, "COM5", "57600");
        rig().pump.at(4500, [&] { rig().line.setControllerPresent(true); });

        QCOMPARE(rig().run(), Outcome::Returned);
        // The polling cycle under way finishes; its end finds the flag cleared.
        const Ms cycleEnd = FirstShortPing + ShortReply + LateReply;
        QCOMPARE(rig().callTime("close"), cycleEnd);
        QCOMPARE(rig().line.port(), std::string("5"));
        QCOMPARE(rig().line.settings(), std::string("57600,N,8,1"));
        QCOMPARE(rig().sendTimes('P'),
            (std::vector<Ms> { FirstPing, FirstShortPing, cycleEnd + ReopenGap }));
        QCOMPARE(rig().view.callNames()[2], std::string("ShowLinkUp 5 57600"));
        QCOMPARE(rig().view.count("RequestSettings"), 0);
    }

    void failedOpeningAsksForSettingsAndOpensAgain()
    {
        rig().line.refusePort("2");
        rig().view.onRequestSettings
            = [&] { rig().confirmAt(rig().pump.now() + 1000, "COM3", "19200"); };

        QCOMPARE(rig().run(), Outcome::Returned);
        QCOMPARE(rig().view.count("RequestSettings"), 1);
        // The opening is repeated with the confirmed port and followed by the settle wait.
        std::vector<std::string> calls;
        for (const auto &c : rig().line.calls())
            calls.push_back(c.what);
        const std::vector<std::string> expected = { "port 2", "settings 38400,N,8,1", "flow on",
            "open", "port 3", "settings 19200,N,8,1", "open" };
        QCOMPARE(calls, expected);
        QCOMPARE(rig().line.calls().back().time, 1000);
        QCOMPARE(rig().sendTimes('P'), std::vector<Ms> { 1000 + Settle });
        QVERIFY(!rig().vars.AwaitingSettings);
        // Why the dialog opened, then the link up after that trouble.
        const std::vector<std::string> told
            = { "settings opening the line 2 38400: cannot open port", "up 3 19200 0 0 again" };
        QCOMPARE(rig().report.texts(), told);
        QCOMPARE(rig().report.lines[0].time, 0);
    }

    // A controller that lost its reply to "R" or "3" never sends it: after the confirmation the
    // whole exchange runs again, the request included, and what came in meanwhile is dropped.
    void lostReplyIsAskedForAgainAfterConfirmation_data()
    {
        QTest::addColumn<char>("request");
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<Ms>("failed"); // when the read finds nothing
        QTest::newRow("state") << 'R' << QByteArray("PRR3")
                               << FirstPing + 2 * LongReply + LateReply;
        QTest::newRow("brightness")
            << '3' << QByteArray("PR33") << FirstPing + 2 * LongReply + ShortReply + LateReply;
    }
    void lostReplyIsAskedForAgainAfterConfirmation()
    {
        QFETCH(char, request);
        QFETCH(QByteArray, sent);
        QFETCH(Ms, failed);
        auto &controller = rig().line.controller();
        controller.setState(5);
        controller.setLevel(200);
        controller.dropReply(1, std::uint8_t(request));
        rig().view.onRequestSettings = [&] {
            rig().line.arriveAt(1900, 7); // noise, not the answer
            rig().confirmAt(2000, "COM2", "38400");
        };

        QCOMPARE(rig().run(), Outcome::Returned);
        QCOMPARE(rig().view.count("RequestSettings"), 1);
        QCOMPARE(rig().report.lines.at(0).time, failed);
        const auto bytes = rig().line.sent();
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size())),
            sent);
        // Asked again at the confirmation, with its own wait before the read.
        QCOMPARE(rig().sendTimes(std::uint8_t(request)).at(1), Ms(2000));
        QCOMPARE(int(rig().vars.State), 5);
        QCOMPARE(rig().view.calls().back().what, std::string("ShowBrightness 80"));
        QCOMPARE(rig().report.texts().back(), std::string("up 2 38400 5 80 again"));
    }

    // A zero level is a reply too, also when it is asked for again.
    void zeroLevelAskedForAgainIsAReply()
    {
        rig().line.controller().setState(4);
        rig().line.controller().setLevel(0);
        rig().line.controller().dropReply(1, '3');
        rig().view.onRequestSettings
            = [&] { rig().confirmAt(rig().pump.now() + 200, "COM2", "38400"); };
        QCOMPARE(rig().run(), Outcome::Returned);
        QCOMPARE(rig().sendTimes('3').size(), std::size_t(2));
        QCOMPARE(rig().view.calls().back().what, std::string("ShowBrightness 0"));
    }

    // Another port confirmed after a failed read: the exchange does not run again on the old
    // line; the line is opened with the new values, settles, and the controller is greeted.
    void newPortAfterAFailedReadOpensTheLineAnew()
    {
        rig().line.controller().setState(3);
        rig().line.controller().dropReply(1, 'R');
        rig().view.onRequestSettings = [&] { rig().confirmAt(2000, "COM5", "38400"); };
        QCOMPARE(rig().run(), Outcome::Returned);
        QCOMPARE(rig().callTime("close"), Ms(2000));
        QCOMPARE(rig().line.port(), std::string("5"));
        QCOMPARE(rig().sendTimes('P'), (std::vector<Ms> { FirstPing, 2000 + Settle }));
        QCOMPARE(rig().sendTimes('R'),
            (std::vector<Ms> { FirstPing + LongReply, 2000 + Settle + LongReply }));
        QCOMPARE(rig().view.count("ShowLinkUp 5 38400"), 1);
        QCOMPARE(int(rig().vars.State), 3);
    }

    // The line breaks under the read-back of the start-up: the link is shown down while the
    // dialog asks, and after the confirmation the line is opened again.
    void lineBrokenUnderTheReadBackShowsTheLinkDown()
    {
        rig().line.breakOnSend('R');
        rig().view.onRequestSettings = [&] { rig().confirmAt(3000, "COM2", "38400"); };
        bool onlineMeanwhile = true;
        rig().pump.at(2500, [&] { onlineMeanwhile = rig().view.online || rig().view.unlocked; });
        QCOMPARE(rig().run(), Outcome::Returned);
        QVERIFY(!onlineMeanwhile);
        QCOMPARE(rig().sendTimes('P'), (std::vector<Ms> { FirstPing, 3000 + Settle }));
        QCOMPARE(rig().view.count("ShowLinkUp"), 2);
        QVERIFY(rig().view.online);
    }

    // The dialog's close box confirms nothing (the windows' own test closes the real dialog);
    // the user then opens it again with "Опции". The start-up waits through both and touches
    // the line no more: no opening of its own, no second dialog.
    void dialogClosedWithoutConfirmationKeepsWaiting()
    {
        rig().line.refusePort("2");
        bool waitingAtClose = false;
        rig().pump.userAt(1000, [&] {
            waitingAtClose = rig().startup.phase() == LinkSupervisor::Phase::Recovering
                && rig().vars.AwaitingSettings;
            rig().view.RequestSettings();
        });
        QCOMPARE(rig().run(), Outcome::Stalled);
        QVERIFY(waitingAtClose);
        QCOMPARE(rig().pump.now(), 1000);
        QCOMPARE(rig().startup.phase(), LinkSupervisor::Phase::Recovering);
        QVERIFY(rig().vars.AwaitingSettings);
        QCOMPARE(lineCalls(),
            (std::vector<std::string> { "port 2", "settings 38400,N,8,1", "flow on", "open" }));
        QCOMPARE(rig().view.count("RequestSettings"), 2); // the recovery's and the user's
    }

    void laterConfirmationReleasesTheWait()
    {
        rig().line.refusePort("2");
        // The dialog closed and asked for again with "Опции": still waiting.
        bool waitingBefore = false;
        rig().pump.userAt(1000, [&] {
            waitingBefore = rig().vars.AwaitingSettings;
            rig().view.RequestSettings();
        });
        rig().confirmAt(9000, "COM4", "38400");
        QCOMPARE(rig().run(), Outcome::Returned);
        QVERIFY(waitingBefore);
        QCOMPARE(openTimes(), (std::vector<Ms> { 0, 9000 }));
        QCOMPARE(rig().callTime("port 4"), 9000);
        QCOMPARE(rig().sendTimes('P'), std::vector<Ms> { 9000 + Settle });
        QCOMPARE(rig().line.sent().size(), std::size_t(3));
    }

    void refusedPortOrSpeedLeadsToTheDialog_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("refusedCall");
        QTest::newRow("port not a number") << "[Port]\nCOM=abc\n"
                                           << "port abc";
        QTest::newRow("port out of range") << "[Port]\nCOM=99999\n"
                                           << "port 99999";
        QTest::newRow("port zero") << "[Port]\nCOM=0\n"
                                   << "port 0";
        QTest::newRow("empty port") << "[Port]\nCOM=\n"
                                    << "port ";
        QTest::newRow("speed not a number") << "[Port]\nSpeed=fast\n"
                                            << "settings fast,N,8,1";
        QTest::newRow("empty speed") << "[Port]\nSpeed=\n"
                                     << "settings ,N,8,1";
    }
    void refusedPortOrSpeedLeadsToTheDialog()
    {
        QFETCH(QString, file);
        QFETCH(QString, refusedCall);
        writeSettings(file.toStdString());
        int asked = 0;
        rig().view.onRequestSettings = [&] {
            // The first answer is refused again; the second is good.
            rig().confirmAt(rig().pump.now() + 100, ++asked == 1 ? "COMxyz" : "COM3", "38400");
        };
        QCOMPARE(rig().run(), Outcome::Returned);
        QVERIFY(rig().line.calls().at(0).what == refusedCall.toStdString()
            || rig().line.calls().at(1).what == refusedCall.toStdString());
        QCOMPARE(asked, 2);
        QCOMPARE(rig().line.port(), std::string("3"));
        QCOMPARE(rig().callTime("open"), 200);
        QCOMPARE(rig().sendTimes('P'), std::vector<Ms> { 200 + Settle });
    }

    void staleBytesAreNotTakenAsReplies()
    {
        rig().line.controller().setState(5);
        rig().line.arriveAt(FirstPing + 5, 'p'); // a second, late "p"
        rig().line.arriveAt(FirstPing + LongReply + 5, 0x42); // noise before the "3"
        rig().line.controller().setLevel(200);
        QCOMPARE(rig().run(), Outcome::Returned);
        QCOMPARE(int(rig().vars.State), 5);
        QCOMPARE(rig().line.sent(), (std::vector<std::uint8_t> { 'P', 'R', '3' }));
        QCOMPARE(rig().view.calls().back().what, std::string("ShowBrightness 80"));
    }

    // The device goes away while the controller is being polled: the failed ping leads to the
    // dialog, and after the confirmation the line is opened again rather than pinged closed.
    void lineBrokenWhilePollingIsOpenedAgain()
    {
        rig().line.setControllerPresent(false);
        rig().line.hangUpAt(3000);
        rig().view.onRequestSettings = [&] {
            rig().line.deviceBack();
            rig().line.setControllerPresent(true);
            rig().confirmAt(rig().pump.now() + 1000, "COM2", "38400");
        };
        QCOMPARE(rig().run(), Outcome::Returned);
        QCOMPARE(rig().view.count("RequestSettings"), 1);
        // The short ping that found the line closed.
        QCOMPARE(rig().view.calls()[2].time, FirstShortPing);
        QCOMPARE(rig().callTime("lost"), 3000);
        QCOMPARE(
            rig().sendTimes('P'), (std::vector<Ms> { FirstPing, FirstShortPing + 1000 + Settle }));
        QCOMPARE(rig().view.count("ShowLinkUp"), 1);
    }

    void exitDuringAWaitEndsAtOnce_data()
    {
        QTest::addColumn<int>("when");
        QTest::newRow("settling") << 700;
        QTest::newRow("polling") << 5000;
        QTest::newRow("reopening") << 4300;
    }
    void exitDuringAWaitEndsAtOnce()
    {
        QFETCH(int, when);
        rig().line.setControllerPresent(false);
        // Makes a reopening wait from 4110 to 4610.
        rig().confirmAt(3000, "COM2", "38400");
        rig().exitAt(when);
        QCOMPARE(rig().run(), Outcome::Ended);
        for (const auto &w : rig().line.wire())
            QVERIFY(w.time <= when);
        QVERIFY(!rig().line.isOpen());
    }

    // The exit ends the program from inside the recovery's wait, whether the line is closed
    // (its opening failed) or still open (a reply was missing); nothing happens on the line
    // after the exit but its closing, and nothing before it but what led to the dialog.
    void exitWhileWaitingForTheDialog_data()
    {
        QTest::addColumn<bool>("refused");
        QTest::addColumn<QByteArray>("sentBefore");
        QTest::newRow("after a refused opening") << true << QByteArray();
        QTest::newRow("after a missing state reply") << false << QByteArray("PR");
    }
    void exitWhileWaitingForTheDialog()
    {
        QFETCH(bool, refused);
        QFETCH(QByteArray, sentBefore);
        constexpr Ms exitTime = 2000;
        if (refused) {
            rig().line.refusePort("2");
        } else {
            rig().line.setControllerPresent(false);
            rig().line.arriveAt(FirstPing + 2, 'p');
        }
        rig().exitAt(exitTime);
        QCOMPARE(rig().run(), Outcome::Ended);
        QCOMPARE(rig().program.ended, 1);
        QCOMPARE(rig().pump.now(), exitTime);
        QCOMPARE(rig().view.count("RequestSettings"), 1);
        QVERIFY(!rig().line.isOpen());
        QCOMPARE(sentBytes(), sentBefore);
        for (const auto &w : rig().line.wire())
            QVERIFY(w.time < exitTime);
        // One opening (refused or not), then the exit's closing.
        QCOMPARE(lineCalls(),
            (std::vector<std::string> {
                "port 2", "settings 38400,N,8,1", "flow on", "open", "close" }));
        QCOMPARE(rig().line.calls().back().time, exitTime);
    }

    // The read-back's bytes with their times: "R" as soon as the "p" has had its 20 ms, "W"
    // once the state has had its 20 ms, its byte 10 ms later, and "3" right after that byte.
    void readBackKeepsItsTimes_data()
    {
        QTest::addColumn<int>("stateReply");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<std::vector<Ms>>("times");
        QTest::addColumn<Ms>("shownAt"); // the brightness, the start-up's last step
        QTest::newRow("state 5 kept")
            << 5 << QByteArray("PR3") << std::vector<Ms> { 1500, 1520, 1540 } << Ms(1550);
        QTest::newRow("state 8 reset")
            << 8 << QByteArray("PRW\0003", 5) << std::vector<Ms> { 1500, 1520, 1540, 1550, 1550 }
            << Ms(1560);
    }
    void readBackKeepsItsTimes()
    {
        QFETCH(int, stateReply);
        QFETCH(QByteArray, bytes);
        QFETCH(std::vector<Ms>, times);
        QFETCH(Ms, shownAt);
        rig().line.controller().setState(std::uint8_t(stateReply));
        rig().line.controller().setLevel(125);
        QCOMPARE(rig().run(), Outcome::Returned);
        QCOMPARE(sentBytes(), bytes);
        std::vector<Ms> sentAt;
        for (const auto &w : rig().line.sentWithTimes())
            sentAt.push_back(w.time);
        QCOMPARE(sentAt, times);
        // The lamps show the state before "3" goes out; the brightness comes 10 ms after it.
        const auto &calls = rig().view.calls();
        QCOMPARE(calls.at(3).what.rfind("ShowOutputs", 0), std::size_t(0));
        QCOMPARE(calls.at(3).time, times.back());
        QCOMPARE(calls.back().what, std::string("ShowBrightness 50"));
        QCOMPARE(calls.back().time, shownAt);
    }

    // The reopening after a confirmation during polling cannot open the confirmed port: the
    // dialog opens, and once it is confirmed the opening is repeated and "P" follows at once,
    // without the 1500 ms that follow only the first opening.
    void reopenRefusedOpensDialogThenPingsAtOnce()
    {
        rig().line.setControllerPresent(false);
        rig().line.refusePort("5");
        rig().confirmAt(3000, "COM5", "57600");
        constexpr Ms Answered = 1000; // how long the user takes over the dialog
        rig().view.onRequestSettings = [&] {
            rig().line.setControllerPresent(true);
            rig().confirmAt(rig().pump.now() + Answered, "COM6", "19200");
        };

        QCOMPARE(rig().run(), Outcome::Returned);
        const Ms cycleEnd = FirstShortPing + ShortReply + LateReply;
        const Ms refusedAt = cycleEnd + ReopenGap;
        const Ms openedAt = refusedAt + Answered;
        QCOMPARE(rig().view.count("RequestSettings"), 1);
        QCOMPARE(shownAt("RequestSettings"), refusedAt);
        // The recovery neither closes the line nor waits: it applies the confirmed values, and
        // the opening is repeated.
        std::vector<std::string> fromClose;
        std::vector<Ms> fromCloseAt;
        bool closed = false;
        for (const auto &c : rig().line.calls()) {
            closed = closed || c.what == "close";
            if (closed) {
                fromClose.push_back(c.what);
                fromCloseAt.push_back(c.time);
            }
        }
        QCOMPARE(fromClose,
            (std::vector<std::string> { "close", "port 5", "settings 57600,N,8,1", "open", "port 6",
                "settings 19200,N,8,1", "open" }));
        QCOMPARE(fromCloseAt,
            (std::vector<Ms> {
                cycleEnd, cycleEnd, cycleEnd, refusedAt, openedAt, openedAt, openedAt }));
        QCOMPARE(rig().sendTimes('P'), (std::vector<Ms> { FirstPing, FirstShortPing, openedAt }));
        QCOMPARE(rig().sendTimes('R'), std::vector<Ms> { openedAt + LongReply });
        QCOMPARE(rig().view.count("ShowLinkUp 6 19200"), 1);
        QVERIFY(!rig().vars.AwaitingSettings);
        QVERIFY(!rig().vars.Searching);
    }

    // A send that fails while the line stays open (the driver refused the byte): the dialog
    // opens, and after the confirmation that byte is sent again on the same line, at once,
    // and the sequence goes on from it; nothing before it is repeated.
    void failedSendOnOpenLineIsSentAgain_data()
    {
        QTest::addColumn<int>("stateReply");
        QTest::addColumn<bool>("silent"); // a silent controller until the dialog: polling
        QTest::addColumn<Ms>("failAt");
        QTest::addColumn<int>("byte");
        QTest::addColumn<QByteArray>("bytes"); // all the start-up sent
        QTest::newRow("greeting P") << 5 << false << FirstPing << int('P') << QByteArray("PR3");
        QTest::newRow("state request R")
            << 5 << false << FirstPing + LongReply << int('R') << QByteArray("PR3");
        QTest::newRow("reset W") << 9 << false << FirstPing + 2 * LongReply << int('W')
                                 << QByteArray("PRW\0003", 5);
        QTest::newRow("reset state byte") << 9 << false << FirstPing + 2 * LongReply + ShortReply
                                          << 0 << QByteArray("PRW\0003", 5);
        QTest::newRow("brightness request 3")
            << 5 << false << FirstPing + 2 * LongReply << int('3') << QByteArray("PR3");
        QTest::newRow("short ping P")
            << 5 << true << FirstShortPing << int('P') << QByteArray("PPPR3");
    }
    void failedSendOnOpenLineIsSentAgain()
    {
        QFETCH(int, stateReply);
        QFETCH(bool, silent);
        QFETCH(Ms, failAt);
        QFETCH(int, byte);
        QFETCH(QByteArray, bytes);
        constexpr Ms Answered = 100;
        rig().line.controller().setState(std::uint8_t(stateReply));
        rig().line.setControllerPresent(!silent);
        // Set before the start-up's own timer for that moment, so the next send fails.
        rig().pump.at(failAt, [&] { rig().line.setSendFails(true); });
        rig().view.onRequestSettings = [&] {
            rig().line.setSendFails(false);
            rig().line.setControllerPresent(true);
            rig().confirmAt(rig().pump.now() + Answered, "COM2", "38400");
        };

        QCOMPARE(rig().run(), Outcome::Returned);
        QCOMPARE(rig().view.count("RequestSettings"), 1);
        QCOMPARE(shownAt("RequestSettings"), failAt);
        QCOMPARE(sentBytes(), bytes);
        // The first byte from the failure on is the failed one, sent when the dialog is
        // confirmed.
        const auto sent = rig().line.sentWithTimes();
        const auto next = std::find_if(
            sent.begin(), sent.end(), [&](const WireByte &w) { return w.time >= failAt; });
        QVERIFY(next != sent.end());
        QCOMPARE(int(next->byte), byte);
        QCOMPARE(next->time, failAt + Answered);
        // On the same line: it was opened once.
        QCOMPARE(openTimes(), std::vector<Ms> { 0 });
        QCOMPARE(rig().view.count("ShowLinkUp"), 1);
        QCOMPARE(int(rig().vars.State), stateReply > 7 ? 0 : stateReply);
    }
};

QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
