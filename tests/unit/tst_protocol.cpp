/*
 * Checks the conversions between the controller's light levels and percent, and the decoding of
 * its state byte. Tables cover chosen values and one loop covers the full percent range. Decoding
 * is checked at both of its outputs, the flags in Variables and the lamps recorded by the view.
 */
#include "common/variables.h"
#include "link/protocol.h"
#include "support/recordingview.h"

#include <QtTest>

using namespace vorlane;
using namespace vorlane::test;

class TestProtocol : public QObject
{
    Q_OBJECT

private slots:
    void levelToPercent_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<int>("percent");
        // The percent is level / 2.5, rounded to the nearest: 4 gives 1.6 and so 2, 248 gives 99.2
        // and so 99. Levels above 250 go past 100 and are not capped.
        const int table[][2] = { { 0, 0 }, { 1, 0 }, { 2, 1 }, { 3, 1 }, { 4, 2 }, { 125, 50 },
            { 200, 80 }, { 248, 99 }, { 249, 100 }, { 250, 100 }, { 251, 100 }, { 252, 101 },
            { 253, 101 }, { 254, 102 }, { 255, 102 } };
        for (const auto &row : table)
            QTest::addRow("level %d", row[0]) << row[0] << row[1];
    }
    void levelToPercent()
    {
        // The prefix is needed because the test method of the same name hides the free function.
        QFETCH(int, level);
        QFETCH(int, percent);
        QCOMPARE(int(vorlane::levelToPercent(std::uint8_t(level))), percent);
    }

    void percentToLevel_data()
    {
        QTest::addColumn<int>("percent");
        QTest::addColumn<int>("level");
        // The level is percent * 2.5, with halves going to the even neighbour: 1 gives 2.5 and so
        // 2, 3 gives 7.5 and so 8.
        const int table[][2] = { { 0, 0 }, { 1, 2 }, { 3, 8 }, { 5, 12 }, { 7, 18 }, { 37, 92 },
            { 39, 98 }, { 50, 125 }, { 60, 150 }, { 99, 248 }, { 100, 250 } };
        for (const auto &row : table)
            QTest::addRow("%d %%", row[0]) << row[0] << row[1];
    }
    void percentToLevel()
    {
        QFETCH(int, percent);
        QFETCH(int, level);
        QCOMPARE(int(vorlane::percentToLevel(std::uint8_t(percent))), level);
    }

    // Every percent survives the trip to the controller and back; no level sent is XON or XOFF.
    void everyPercentRoundTrips()
    {
        for (int p = 0; p <= 100; ++p) {
            const auto level = vorlane::percentToLevel(std::uint8_t(p));
            QCOMPARE(int(vorlane::levelToPercent(level)), p);
            // 7 percent is 17.5 and goes to 18; cutting off the fraction would send 17, which is
            // XON.
            QVERIFY(level != 17 && level != 19);
        }
    }

    void decodeState_data()
    {
        // One bit for each output: 4 for the led, 2 for the keyboard, 1 for the monitor, so 5 is
        // led and monitor.
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("led");
        QTest::addColumn<bool>("keyboard");
        QTest::addColumn<bool>("monitor");
        QTest::newRow("0") << 0 << false << false << false;
        QTest::newRow("1") << 1 << false << false << true;
        QTest::newRow("2") << 2 << false << true << false;
        QTest::newRow("3") << 3 << false << true << true;
        QTest::newRow("4") << 4 << true << false << false;
        QTest::newRow("5") << 5 << true << false << true;
        QTest::newRow("6") << 6 << true << true << false;
        QTest::newRow("7") << 7 << true << true << true;
    }
    void decodeState()
    {
        QFETCH(int, state);
        QFETCH(bool, led);
        QFETCH(bool, keyboard);
        QFETCH(bool, monitor);
        VirtualPump pump;
        RecordingView view(pump);
        Variables vars;
        vars.State = std::uint8_t(state);
        DecodeState(vars, view);
        QCOMPARE(vars.LedOn, led);
        QCOMPARE(vars.KeyboardOn, keyboard);
        QCOMPARE(vars.MonitorOn, monitor);
        // Decoding must tell the view once, with all three outputs together.
        QCOMPARE(view.count("ShowOutputs"), 1);
        QCOMPARE(view.lamps[0], led);
        QCOMPARE(view.lamps[1], keyboard);
        QCOMPARE(view.lamps[2], monitor);
    }
};

QTEST_GUILESS_MAIN(TestProtocol)
#include "tst_protocol.moc"
