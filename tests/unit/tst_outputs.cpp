/*
 * Drives the switches and the slider against a simulated line, controller and clock, then compares
 * the bytes sent, the stored variables and what the view shows. Each test builds its own Rig, so
 * no state carries over from one row to the next. A press changes one bit of the state and sends
 * "W" followed by the new state byte; turning the LED on first asks for the level with "3". The
 * later tests cover overlapping presses, a line that fails to send and a controller that doesn't
 * answer.
 */
#include "common/variables.h"
#include "link/outputs.h"
#include "link/pause.h"
#include "link/protocol.h"
#include "support/recordingview.h"
#include "support/virtualline.h"
#include "support/virtualpump.h"

#include <QtTest>

#include <functional>

using namespace vorlane;
using namespace vorlane::test;

namespace {

// The switches and the slider on a line that is up, as after the start-up.
struct Rig
{
    // The controller and the variables start from the same state. A press works out the new byte
    // from the variables, so a mismatch here would make the later comparison with the controller
    // meaningless.
    explicit Rig(std::uint8_t state, std::uint8_t level = 0)
    {
        line.setPort("2");
        line.open();
        line.controller().setState(state);
        line.controller().setLevel(level);
        vars.State = state;
        DecodeState(vars, view);
    }

    // Members are built in the order of declaration: the pump comes first because the line, the
    // view and the pause take it, and the outputs come last because they use the others.
    VirtualPump pump;
    VirtualLine line { pump };
    RecordingView view { pump };
    Variables vars;
    Pause pause { pump };
    Outputs outputs { vars, line, pause, view };
};

using Bytes = std::vector<std::uint8_t>;

// What the user does: a press of one of the switches or a move of the slider.
using Press = std::function<void(Outputs &)>;
const Press Keyboard = &Outputs::toggleKeyboard;
const Press Monitor = &Outputs::toggleMonitor;
const Press Led = &Outputs::toggleLed;

} // namespace

// Lets a Press travel through a QVariant, which the test table needs for addColumn and QFETCH. The
// macro has to stand outside the namespace.
Q_DECLARE_METATYPE(Press)

class TestOutputs : public QObject
{
    Q_OBJECT

private slots:
    void switches_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<Press>("press");
        QTest::addColumn<int>("level");
        QTest::addColumn<Bytes>("sent");
        QTest::addColumn<int>("percentShown"); // -1: the slider is not moved
        // The keyboard is bit 2, the monitor bit 1 and the LED bit 4, so from 5 the keyboard press
        // gives 5 + 2 = 7.
        QTest::newRow("keyboard on") << 5 << Keyboard << 0 << Bytes { 'W', 7 } << -1;
        QTest::newRow("monitor off") << 5 << Monitor << 0 << Bytes { 'W', 4 } << -1;
        QTest::newRow("led off") << 7 << Led << 0 << Bytes { 'W', 3 } << -1;
        QTest::newRow("led on, level 200") << 3 << Led << 200 << Bytes { '3', 'W', 7 } << 80;
        QTest::newRow("led on, level 251") << 3 << Led << 251 << Bytes { '3', 'W', 7 } << 100;
        // The percentage is the level divided by 2.5 and rounded, without a cap at 100: 251 gives
        // 100.4, shown as 100, and 254 gives 101.6, shown as 102.
        QTest::newRow("led on, level 254") << 0 << Led << 254 << Bytes { '3', 'W', 4 } << 102;
    }
    void switches()
    {
        QFETCH(int, state);
        QFETCH(Press, press);
        QFETCH(int, level);
        QFETCH(Bytes, sent);
        QFETCH(int, percentShown);
        Rig rig { std::uint8_t(state), std::uint8_t(level) };
        press(rig.outputs);

        QCOMPARE(rig.line.sent(), sent);
        const auto wire = rig.line.sentWithTimes();
        // The last two bytes are "W" and its state byte, also in the rows where "3" goes out
        // first. At least 10 ms must lie between them.
        QVERIFY(wire[wire.size() - 1].time - wire[wire.size() - 2].time >= 10);
        const int newState = sent.back();
        QCOMPARE(int(rig.vars.State), newState);
        QCOMPARE(int(rig.line.controller().state()), newState);
        QCOMPARE(rig.view.lamps[0], bool(newState & 4));
        QCOMPARE(rig.view.lamps[1], bool(newState & 2));
        QCOMPARE(rig.view.lamps[2], bool(newState & 1));
        QCOMPARE(rig.view.percent, percentShown);
    }

    void sliderSendsLevelWhileLedIsOn_data()
    {
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("percent");
        QTest::addColumn<int>("level");
        // The slider runs backwards: position 40 means 100 - 40 = 60 percent, and 60 * 2.5 = 150
        // is sent. In the next row 37 * 2.5 = 92.5 goes out as 92.
        QTest::newRow("40") << 40 << 60 << 150;
        QTest::newRow("63") << 63 << 37 << 92;
        QTest::newRow("100") << 100 << 0 << 0;
        QTest::newRow("0") << 0 << 100 << 250;
    }
    void sliderSendsLevelWhileLedIsOn()
    {
        QFETCH(int, position);
        QFETCH(int, percent);
        QFETCH(int, level);
        Rig rig(4);
        rig.outputs.sliderMoved(position);
        QCOMPARE(rig.view.percent, percent);
        QCOMPARE(rig.line.sent(), (Bytes { 'l', std::uint8_t(level) }));
        QCOMPARE(int(rig.line.controller().level()), level);
        const auto wire = rig.line.sentWithTimes();
        QCOMPARE(wire[0].time, wire[1].time); // back to back
    }

    void sliderOnlyRecordsWhileLedIsOff()
    {
        Rig rig(3);
        rig.outputs.sliderMoved(25);
        QCOMPARE(rig.view.percent, 75);
        QCOMPARE(int(rig.vars.Brightness), 75);
        QVERIFY(rig.line.sent().empty());
    }

    // A second press during the first one's wait is held back and runs after it, so each "W" is
    // followed by its own state byte.
    void quickSecondPressWaitsForTheFirst()
    {
        // The press at 4 falls inside the 10 ms wait of the press at 0. It toggles the state the
        // first one left, so the monitor goes from 0 to 1 and back to 0.
        Rig rig(0);
        rig.pump.userAt(0, [&] { rig.outputs.toggleMonitor(); });
        rig.pump.userAt(4, [&] { rig.outputs.toggleMonitor(); });
        rig.pump.runUntil(100);
        QCOMPARE(rig.line.sent(), (Bytes { 'W', 1, 'W', 0 }));
        QVERIFY(!rig.view.lamps[2]);
        QCOMPARE(int(rig.line.controller().state()), 0);
    }

    void failingLineNeverStopsTheSwitch_data()
    {
        QTest::addColumn<Press>("press");
        QTest::addColumn<int>("state");
        QTest::addColumn<int>("newState");
        QTest::newRow("monitor") << Monitor << 0 << 1;
        QTest::newRow("led on") << Led << 1 << 5;
        QTest::newRow("led off") << Led << 4 << 0;
        // State 4 has the LED on, so the slider does try to send; its move leaves the state as it
        // was.
        QTest::newRow("slider") << Press([](Outputs &o) { o.sliderMoved(50); }) << 4 << 4;
    }
    void failingLineNeverStopsTheSwitch()
    {
        QFETCH(Press, press);
        QFETCH(int, state);
        QFETCH(int, newState);
        Rig rig { std::uint8_t(state), 200 };
        rig.line.setSendFails(true);
        int failures = 0;
        rig.outputs.setLineFailureHandler([&](const std::string &) { ++failures; });
        press(rig.outputs);
        QCOMPARE(int(rig.vars.State), newState);
        QCOMPARE(rig.view.lamps[0], bool(newState & 4));
        QCOMPARE(rig.view.lamps[2], bool(newState & 1));
        // One press may report more than one failed send, so the exact number is left open.
        QVERIFY(failures >= 1);
        QVERIFY(rig.line.sent().empty());
    }

    void ledOnWithoutReplyKeepsTheSlider_data()
    {
        QTest::addColumn<bool>("closed");
        QTest::newRow("silent controller") << false;
        QTest::newRow("line closed") << true;
    }
    void ledOnWithoutReplyKeepsTheSlider()
    {
        QFETCH(bool, closed);
        Rig rig(2);
        rig.line.controller().setMode(sim::ControllerModel::Mode::Silent);
        // A value that differs from the default view and from a fresh reading, so an overwrite by
        // the unanswered request would show.
        rig.vars.Brightness = 30;
        if (closed)
            rig.line.close();
        rig.outputs.toggleLed();
        QCOMPARE(rig.view.percent, -1);
        QCOMPARE(int(rig.vars.Brightness), 30);
        QCOMPARE(int(rig.vars.State), 6);
        QVERIFY(rig.view.lamps[0]);
        // Even without an answer to "3" the switch goes on and sends its own pair, 2 + 4 = 6.
        if (!closed)
            QCOMPARE(rig.line.sent(), (Bytes { '3', 'W', 6 }));
    }
};

QTEST_GUILESS_MAIN(TestOutputs)
#include "tst_outputs.moc"
