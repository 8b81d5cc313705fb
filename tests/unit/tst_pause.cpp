/*
 * Runs waits against a pump with its own clock and checks when they end and which events run
 * meanwhile. A test makes a pump, a Pause on it and handlers due at chosen times, calls the pause
 * and compares the clock afterwards. Handlers go in through at or userAt, and the kind of wait
 * decides whether the userAt ones may run.
 */
#include "link/pause.h"
#include "support/virtualpump.h"

#include <QtTest>

using namespace vorlane;
using namespace vorlane::test;

class TestPause : public QObject
{
    Q_OBJECT

private slots:
    void zeroReturnsAtOnceAndRunsNothing()
    {
        VirtualPump pump;
        Pause pause(pump);
        bool ran = false;
        // Due at 0, so it would run if a zero wait handled events even once.
        pump.at(0, [&] { ran = true; });
        pause(0);
        QVERIFY(!ran);
        QCOMPARE(pump.now(), 0);
        QVERIFY(!pause.timerEnabled());
    }

    void waitRunsPendingEventsAndEndsOnTime()
    {
        VirtualPump pump;
        Pause pause(pump);
        std::vector<VirtualPump::Ms> ran;
        pump.at(5, [&] { ran.push_back(pump.now()); });
        pump.userAt(12, [&] { ran.push_back(pump.now()); });
        // Due after the wait's end at 20, so it must be missing from the list.
        pump.at(30, [&] { ran.push_back(pump.now()); });
        pause(20);
        QCOMPARE(pump.now(), 20);
        QCOMPARE(ran, (std::vector<VirtualPump::Ms> { 5, 12 }));
    }

    // A wait inside a handler that runs during another wait ends both: the shared timer is
    // restarted by the inner wait, whichever of the two is longer.
    void nestedWaitEndsTheOuterOne_data()
    {
        QTest::addColumn<int>("outer");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("inner");
        QTest::addColumn<int>("end");
        QTest::newRow("short inside long") << 2500 << 100 << 10 << 110;
        // The inner wait starts at 5 and ends at 5 + 2500 = 2505; the outer one, first due at 10,
        // returns then too.
        QTest::newRow("long inside short") << 10 << 5 << 2500 << 2505;
        QTest::newRow("equal") << 20 << 0 << 20 << 20;
    }
    void nestedWaitEndsTheOuterOne()
    {
        QFETCH(int, outer);
        QFETCH(int, start);
        QFETCH(int, inner);
        QFETCH(int, end);
        VirtualPump pump;
        Pause pause(pump);
        // No clock value here is negative, so a handler that never ran fails the comparison.
        VirtualPump::Ms innerEnded = -1;
        pump.userAt(start, [&] {
            pause(inner);
            innerEnded = pump.now();
        });
        pause(outer);
        QCOMPARE(innerEnded, VirtualPump::Ms(end));
        QCOMPARE(pump.now(), VirtualPump::Ms(end));
        QVERIFY(!pause.timerEnabled());
        QCOMPARE(pause.timerInterval(), 0);
        QVERIFY(!pump.timerRunning());
    }

    void twoDeepNesting()
    {
        VirtualPump pump;
        Pause pause(pump);
        pump.userAt(100, [&] {
            // The innermost wait ends at 103 + 10 = 113 and takes both waits of 2500 with it.
            pump.userAt(103, [&] { pause(10); });
            pause(2500);
        });
        pause(2500);
        QCOMPARE(pump.now(), 113);
        QVERIFY(!pause.timerEnabled());
    }

    // An exchange's wait keeps clicks and keys back; they run at the next wait that lets them.
    void exchangeWaitHoldsUserInput()
    {
        VirtualPump pump;
        Pause pause(pump);
        std::vector<std::string> order;
        pump.userAt(3, [&] { order.push_back("click"); });
        pump.at(4, [&] { order.push_back("byte"); });
        pause(10, Pause::Kind::Exchange);
        order.push_back("exchange over");
        pause(50);
        QCOMPARE(order, (std::vector<std::string> { "byte", "exchange over", "click" }));
    }
};

QTEST_GUILESS_MAIN(TestPause)
#include "tst_pause.moc"
