#include "support/rigpertest.h"

#include <QtTest>

using namespace vorlane;
using namespace vorlane::test;
using Outcome = StartupRig::Outcome;
using Ms = VirtualPump::Ms;

// After the start-up: the line breaks, the program goes offline and finds the controller again.
class TestLinkLost : public QObject
{
    Q_OBJECT

private:
    RigPerTest m_rig;

    StartupRig &rig() { return *m_rig; }
    std::vector<Ms> opensFrom(Ms t) const { return m_rig->openTimes(t); }
    Ms firstCall(const std::string &what, Ms from = 0) const
    {
        return m_rig->viewCallTime(what, from);
    }
    std::vector<std::uint8_t> sentBetween(Ms from, Ms to) const
    {
        return m_rig->sentBetween(from, to);
    }

private slots:
    void init()
    {
        m_rig.renew();
        rig().line.controller().setState(5);
        rig().line.controller().setLevel(200);
        QCOMPARE(rig().run(), Outcome::Returned); // link up at 1542
        QVERIFY(rig().view.online);
    }
    void cleanup() { m_rig.clear(); }

    void hangUpWhileIdleIsFoundAgain()
    {
        rig().line.hangUpAt(5000);
        rig().pump.at(9000, [&] {
            rig().line.deviceBack();
            rig().line.controller().setState(6); // changed by hand meanwhile
        });
        QCOMPARE(rig().idleUntil(20000), Outcome::Returned);

        QCOMPARE(firstCall("ShowLinkDown"), Ms(5000));
        // Tried at once, then every 2.5 s while the device is away; 1.5 s to settle once it opens.
        QCOMPARE(opensFrom(5000), (std::vector<Ms> { 5000, 7500, 10000 }));
        QCOMPARE(sentBetween(5000, 20000), (std::vector<std::uint8_t> { 'P', 'R', '3' }));
        QCOMPARE(rig().sendTimes('P').back(), Ms(11500));
        QCOMPARE(firstCall("ShowLinkUp 2 38400", 5000), Ms(11520));
        QVERIFY(rig().view.online && rig().view.unlocked);
        QCOMPARE(rig().view.lamps[0], true);
        QCOMPARE(rig().view.lamps[1], true);
        QCOMPARE(rig().view.lamps[2], false);
        QCOMPARE(rig().view.percent, 80);
        QCOMPARE(rig().startup.phase(), LinkSupervisor::Phase::Done);
    }

    void lampsStayWhileOffline()
    {
        rig().line.hangUpAt(5000);
        rig().pump.setTimeLimit(8000);
        QCOMPARE(rig().idleUntil(8000), Outcome::TimeLimit); // still searching
        QVERIFY(!rig().view.online);
        QVERIFY(!rig().view.unlocked);
        QCOMPARE(rig().view.lamps[0], true);
        QCOMPARE(rig().view.lamps[2], true);
        QVERIFY(!rig().line.isOpen());
        QCOMPARE(rig().view.count("RequestSettings"), 0);
    }

    void hangUpDuringASwitchWait()
    {
        rig().pump.userAt(3000, [&] { rig().outputs.toggleMonitor(); });
        rig().line.hangUpAt(3005); // between "W" and its state byte
        rig().pump.at(4000, [&] { rig().line.deviceBack(); });
        QCOMPARE(rig().idleUntil(12000), Outcome::Returned);

        // The switch still took effect on the screen.
        QCOMPARE(firstCall("ShowOutputs 1 0 0"), Ms(3000));
        // The search starts only after the switch's exchange is over.
        const Ms down = firstCall("ShowLinkDown");
        QVERIFY(down >= 3010);
        QVERIFY(down <= 3020);
        QCOMPARE(sentBetween(3000, down), (std::vector<std::uint8_t> { 'W' }));
        QCOMPARE(opensFrom(3000).size(), std::size_t(2)); // refused at once, good 2.5 s later
        QCOMPARE(rig().line.sent().back(), std::uint8_t('3'));
        QVERIFY(rig().view.online);
        // The controller kept its old state; the lamps show what it reports.
        QCOMPARE(rig().view.lamps[2], true);
    }

    void failedSliderSendStartsTheSearch()
    {
        rig().line.setSendFails(true);
        rig().pump.userAt(3000, [&] { rig().outputs.sliderMoved(40); });
        rig().pump.at(6000, [&] { rig().line.setSendFails(false); });
        QCOMPARE(rig().idleUntil(12000), Outcome::Returned);
        QCOMPARE(firstCall("ShowLinkDown"), Ms(3000));
        // The device did not go away: it opens at once, but its pings fail until 6000.
        QCOMPARE(opensFrom(3000), (std::vector<Ms> { 3000, 7000 }));
        QVERIFY(rig().view.online);
    }

    // A controller that restarts on every opening and needs 2 s: the search waits for it on the
    // open line instead of reopening it each time.
    void slowControllerIsNotReopened()
    {
        rig().line.setDeafAfterOpen(2000);
        rig().line.hangUpAt(5000);
        rig().pump.at(6000, [&] { rig().line.deviceBack(); });
        QCOMPARE(rig().idleUntil(20000), Outcome::Returned);
        QCOMPARE(opensFrom(5000), (std::vector<Ms> { 5000, 7500 }));
        // Full ping at 9000 unanswered; the short ping 2.5 s later is, and the full one after it.
        // A missing reply is waited for 40 ms longer.
        QCOMPARE(rig().sendTimes('P'), (std::vector<Ms> { 1500, 9000, 11560, 11570 }));
        QVERIFY(rig().view.online);
    }

    void settingsConfirmedDuringTheSearch()
    {
        rig().line.hangUpAt(5000);
        rig().confirmAt(6000, "COM7", "57600");
        rig().pump.at(6100, [&] { rig().line.deviceBack(); });
        QCOMPARE(rig().idleUntil(12000), Outcome::Returned);
        QCOMPARE(rig().callTime("port 7"), Ms(7500));
        QCOMPARE(rig().line.settings(), std::string("57600,N,8,1"));
        QCOMPARE(firstCall("ShowLinkUp 7 57600"), Ms(9020));
    }

    void settingsConfirmedWhilePollingTheOpenLine()
    {
        rig().line.setDeafAfterOpen(100000);
        rig().line.hangUpAt(5000);
        rig().pump.at(5100, [&] { rig().line.deviceBack(); });
        rig().confirmAt(10000, "COM4", "38400");
        rig().pump.setTimeLimit(13000);
        QCOMPARE(rig().idleUntil(13000), Outcome::TimeLimit);
        // Opened at 7500, pinged at 9000 unanswered; the polling cycle after the confirmation
        // reopens with the new port.
        QCOMPARE(rig().callTime("port 4"), Ms(11610));
        QCOMPARE(opensFrom(5000), (std::vector<Ms> { 5000, 7500, 12110 }));
    }

    // Settings the line refuses, confirmed while the search runs, open the dialog as at start,
    // and the search goes on with what is confirmed there; a device that is merely away keeps
    // being tried without a dialog.
    void refusedSettingsDuringTheSearchOpenTheDialog_data()
    {
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("speed");
        QTest::addColumn<bool>("dialog");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<int>("asked"); // when the dialog opens
        // Text the line cannot use at all: at the next try after the confirmation.
        QTest::newRow("speed abc")
            << QString("COM2") << QString("abc") << true << QString("invalid settings") << 7500;
        QTest::newRow("port abc") << QString("abc") << QString("38400") << true
                                  << QString("invalid port number") << 7500;
        // A device that refuses to open: at the second try in a row, since one that has just
        // come back may refuse for a moment.
        QTest::newRow("no permission")
            << QString("COM9") << QString("38400") << true << QString("Permission denied") << 10000;
        QTest::newRow("device away")
            << QString("COM2") << QString("38400") << false << QString() << 0;
    }
    void refusedSettingsDuringTheSearchOpenTheDialog()
    {
        QFETCH(QString, port);
        QFETCH(QString, speed);
        QFETCH(bool, dialog);
        QFETCH(QString, reason);
        QFETCH(int, asked);
        rig().line.forbidPort("9");
        rig().line.hangUpAt(5000);
        rig().confirmAt(6000, port.toStdString(), speed.toStdString());
        rig().pump.at(6100, [&] { rig().line.deviceBack(); });
        rig().view.onRequestSettings
            = [&] { rig().confirmAt(rig().pump.now() + 1000, "COM2", "38400"); };
        QCOMPARE(rig().idleUntil(30000), Outcome::Returned);
        QVERIFY(rig().view.online);
        QCOMPARE(rig().view.count("RequestSettings"), dialog ? 1 : 0);
        QCOMPARE(rig().report.count("settings"), dialog ? 1 : 0);
        if (dialog) {
            const auto &line = rig().report.lines.at(2);
            QCOMPARE(line.time, Ms(asked));
            QVERIFY2(line.what.find(reason.toStdString()) != std::string::npos, line.what.c_str());
            // Confirmed again a second later: tried at once with those values.
            QCOMPARE(opensFrom(asked + 1000).at(0), Ms(asked + 1000));
        }
        QCOMPARE(rig().line.port(), std::string("2"));
        QCOMPARE(rig().report.lines.at(0).what, std::string("up 2 38400 5 80"));
        QCOMPARE(rig().report.lines.at(1).what, std::string("lost: the device went away"));
        QCOMPARE(rig().report.lines.back().what, std::string("up 2 38400 5 80 again"));
    }

    // The controller answers the greeting of the search, then the line breaks under the
    // read-back: the link is shown lost again at once, and the search goes on.
    void readBackBrokenDuringTheSearch_data()
    {
        QTest::addColumn<char>("request");
        QTest::newRow("under R") << 'R';
        QTest::newRow("under 3") << '3';
    }
    void readBackBrokenDuringTheSearch()
    {
        QFETCH(char, request);
        rig().line.hangUpAt(5000);
        rig().pump.at(6000, [&] {
            rig().line.deviceBack();
            rig().line.breakOnSend(std::uint8_t(request));
        });
        // What a user sees a second after the break.
        bool onlineMeanwhile = true;
        bool unlockedMeanwhile = true;
        rig().pump.at(10500, [&] {
            onlineMeanwhile = rig().view.online;
            unlockedMeanwhile = rig().view.unlocked;
        });
        QCOMPARE(rig().idleUntil(20000), Outcome::Returned);

        // Opened at 7500, greeted at 9000, shown up at 9020; the break and the read that finds
        // the line closed, then the next try 2.5 s later.
        QCOMPARE(firstCall("ShowLinkUp 2 38400", 5000), Ms(9020));
        const Ms broke = rig().sendTimes(std::uint8_t(request)).at(1);
        const Ms down = firstCall("ShowLinkDown", broke);
        QVERIFY2(down > broke && down <= broke + 20, QByteArray::number(down));
        QVERIFY(!onlineMeanwhile);
        QVERIFY(!unlockedMeanwhile);
        QCOMPARE(opensFrom(5000), (std::vector<Ms> { 5000, 7500, down + 2500 }));
        QVERIFY(rig().view.online && rig().view.unlocked);
        QCOMPARE(rig().view.count("RequestSettings"), 0);
        QCOMPARE(rig().report.texts().back(), std::string("up 2 38400 5 80 again"));
    }

    // Only a second refused opening in a row asks for the settings during the search: an
    // opening that succeeds or fails in another way (an absent device among them) starts the
    // count again.
    void refusalsInARow_data()
    {
        QTest::addColumn<QString>("opens"); // how the search's openings end, one letter each
        QTest::addColumn<bool>("dialog");
        QTest::newRow("refused twice") << "RR" << true;
        QTest::newRow("no permission, then refused") << "NR" << true;
        QTest::newRow("refused, absent, refused") << "RAR" << false;
        QTest::newRow("absent, refused, absent, refused") << "ARAR" << false;
        QTest::newRow("refused, failed otherwise, refused") << "RFR" << false;
        QTest::newRow("refused, opened, refused") << "ROR" << false;
        QTest::newRow("refused, absent, refused twice") << "RARR" << true;
    }
    void refusalsInARow()
    {
        QFETCH(QString, opens);
        QFETCH(bool, dialog);
        rig().line.hangUpAt(5000);
        rig().line.scriptOpens(opens.toStdString());
        rig().pump.at(5001, [&] {
            rig().line.deviceBack();
            if (opens.contains('O'))
                rig().line.breakOnSend('P'); // the line that opened breaks under the greeting
        });
        rig().view.onRequestSettings
            = [&] { rig().confirmAt(rig().pump.now() + 1000, "COM2", "38400"); };
        QCOMPARE(rig().idleUntil(40000), Outcome::Returned);
        QCOMPARE(rig().view.count("RequestSettings"), dialog ? 1 : 0);
        QCOMPARE(opensFrom(5000).size(), std::size_t(opens.size() + 1));
        QVERIFY(rig().view.online);
    }

    // A confirmation with another port or speed while the link is up moves the link there as
    // after a loss: closed, opened with the new values, 1.5 s to settle, greeted, read back.
    void confirmedNewSettingsMoveTheLink_data()
    {
        QTest::addColumn<QString>("portBox");
        QTest::addColumn<QString>("speedBox");
        QTest::addColumn<QString>("shown");
        QTest::newRow("port") << "COM5"
                              << "38400"
                              << "5 38400";
        QTest::newRow("speed") << "COM2"
                               << "57600"
                               << "2 57600";
        QTest::newRow("both") << "7"
                              << "115200"
                              << "7 115200";
    }
    void confirmedNewSettingsMoveTheLink()
    {
        QFETCH(QString, portBox);
        QFETCH(QString, speedBox);
        QFETCH(QString, shown);
        const std::size_t callsBefore = rig().line.calls().size();
        rig().confirmAt(3000, portBox.toStdString(), speedBox.toStdString());
        QCOMPARE(rig().idleUntil(8000), Outcome::Returned);

        std::vector<std::string> calls;
        for (std::size_t i = callsBefore; i < rig().line.calls().size(); ++i) {
            QCOMPARE(rig().line.calls()[i].time, Ms(3000));
            calls.push_back(rig().line.calls()[i].what);
        }
        const std::string port = shown.section(' ', 0, 0).toStdString();
        const std::string speed = shown.section(' ', 1, 1).toStdString();
        QCOMPARE(calls,
            (std::vector<std::string> {
                "close", "port " + port, "settings " + speed + ",N,8,1", "open" }));
        QCOMPARE(firstCall("ShowLinkDown"), Ms(3000));
        QCOMPARE(sentBetween(3000, 8000), (std::vector<std::uint8_t> { 'P', 'R', '3' }));
        QCOMPARE(rig().sendTimes('P').back(), Ms(4500));
        QCOMPARE(firstCall("ShowLinkUp " + shown.toStdString(), 3000), Ms(4520));
        QVERIFY(rig().view.online && rig().view.unlocked);
        QCOMPARE(rig().startup.phase(), LinkSupervisor::Phase::Done);
        QCOMPARE(rig().report.texts(),
            (std::vector<std::string> { "up 2 38400 5 80", "moving " + shown.toStdString(),
                "up " + shown.toStdString() + " 5 80 again" }));
        QCOMPARE(rig().report.lines[1].time, Ms(3000));
    }

    // The values the open line already has: nothing happens on the line or on the screen.
    void confirmedSameSettingsChangeNothing_data()
    {
        QTest::addColumn<QString>("portBox");
        QTest::newRow("COM2") << "COM2";
        QTest::newRow("2") << "2";
    }
    void confirmedSameSettingsChangeNothing()
    {
        QFETCH(QString, portBox);
        const std::size_t calls = rig().line.calls().size();
        const std::size_t shown = rig().view.calls().size();
        rig().confirmAt(3000, portBox.toStdString(), "38400");
        QCOMPARE(rig().idleUntil(8000), Outcome::Returned);
        QCOMPARE(rig().line.calls().size(), calls);
        QVERIFY(sentBetween(3000, 8000).empty());
        QCOMPARE(rig().view.calls().size(), shown);
        QCOMPARE(rig().report.lines.size(), std::size_t(1));
        QCOMPARE(rig().vars.Port, std::string("2"));
    }

    // A port the line refuses, confirmed while the link is up, opens the dialog again at once;
    // what is confirmed there is tried at once.
    void confirmedRefusedPortOpensTheDialog_data()
    {
        QTest::addColumn<QString>("portBox");
        QTest::addColumn<QString>("reason");
        QTest::newRow("refused on opening") << "COM9"
                                            << "9 38400: cannot open port";
        QTest::newRow("no port at all") << "abc"
                                        << "abc 38400: invalid port number";
    }
    void confirmedRefusedPortOpensTheDialog()
    {
        QFETCH(QString, portBox);
        QFETCH(QString, reason);
        rig().line.refusePort("9");
        rig().confirmAt(3000, portBox.toStdString(), "38400");
        rig().view.onRequestSettings
            = [&] { rig().confirmAt(rig().pump.now() + 1000, "COM4", "38400"); };
        QCOMPARE(rig().idleUntil(10000), Outcome::Returned);
        QCOMPARE(rig().view.count("RequestSettings"), 1);
        QCOMPARE(rig().report.lines.at(2).time, Ms(3000));
        QCOMPARE(
            rig().report.lines.at(2).what, "settings opening the line " + reason.toStdString());
        QCOMPARE(opensFrom(4000).at(0), Ms(4000));
        QCOMPARE(rig().sendTimes('P').back(), Ms(5500));
        QCOMPARE(rig().line.port(), std::string("4"));
        QVERIFY(rig().view.online);
    }

    // A second confirmation while the link moves is taken up as well: during the settling wait
    // nothing looks at it, so the link moves on once it is up.
    void confirmationWhileMovingIsFollowed()
    {
        rig().confirmAt(3000, "COM5", "38400");
        rig().confirmAt(3700, "COM6", "38400");
        QCOMPARE(rig().idleUntil(12000), Outcome::Returned);
        QCOMPARE(firstCall("ShowLinkUp 5 38400"), Ms(4520));
        const Ms moved = firstCall("ShowLinkUp 6 38400");
        QVERIFY(moved > 4520);
        QCOMPARE(rig().line.port(), std::string("6"));
        QVERIFY(rig().view.online);
    }

    void exitDuringTheSearch()
    {
        rig().line.hangUpAt(5000);
        rig().exitAt(6000);
        rig().pump.at(6500, [&] { rig().line.deviceBack(); });
        QCOMPARE(rig().idleUntil(20000), Outcome::Ended);
        QVERIFY(sentBetween(6000, 20000).empty());
        QCOMPARE(opensFrom(6000).size(), std::size_t(0));
    }

    void emptyReadIsNotALoss()
    {
        rig().line.controller().setMode(sim::ControllerModel::Mode::Silent);
        rig().pump.userAt(3000, [&] { rig().outputs.toggleLed(); }); // LED off: no read
        rig().pump.userAt(4000, [&] { rig().outputs.toggleLed(); }); // on: "3" goes unanswered
        QCOMPARE(rig().idleUntil(8000), Outcome::Returned);
        QCOMPARE(rig().view.count("ShowLinkDown"), 0);
        QVERIFY(rig().line.isOpen());
    }
};

QTEST_GUILESS_MAIN(TestLinkLost)
#include "tst_linklost.moc"
