// Pause on Qt's event loop: the nesting rule, the waits that hold clicks and keys back, and
// that a wait sleeps instead of spinning.
#include "link/pause.h"
#include "platform/qteventpump.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTimer>
#include <QWidget>
#include <QtTest>

using namespace vorlane;

namespace {

// Counts how often the waits ask the loop to run: a spinning wait asks thousands of times.
class CountingPump : public QtEventPump
{
public:
    void runEvents(bool holdUserInput) override
    {
        ++calls;
        QtEventPump::runEvents(holdUserInput);
    }
    int calls = 0;
};

// Records the keys it gets, and whether a wait was under way at that moment.
class KeyTarget : public QWidget
{
public:
    QList<int> keys;
    QList<bool> duringWait;
    const bool *waiting = nullptr;

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        keys << event->key();
        duringWait << (waiting && *waiting);
    }
};

class Marker : public QObject
{
public:
    int seen = 0;
    bool event(QEvent *e) override
    {
        if (e->type() != QEvent::User)
            return QObject::event(e);
        ++seen;
        return true;
    }
};

void postKey(QWidget *to, int key)
{
    QCoreApplication::postEvent(to, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier));
}

} // namespace

class TestQtEventPump : public QObject
{
    Q_OBJECT

private slots:
    void zeroWaitRunsNothing();
    void innerShortWaitEndsOuter();
    void innerLongWaitLengthensOuter();
    void waitSleeps_data();
    void waitSleeps();
    void exchangeWaitHoldsInput();
    void openWaitRunsInput();
    void untimedWaitEndsAfterAnEvent_data();
    void untimedWaitEndsAfterAnEvent();
};

void TestQtEventPump::zeroWaitRunsNothing()
{
    QtEventPump pump;
    Pause pause(pump);
    Marker marker;
    QCoreApplication::postEvent(&marker, new QEvent(QEvent::User));
    pause(0);
    QCOMPARE(marker.seen, 0);
    QVERIFY(!pump.timerActive());
    QCoreApplication::sendPostedEvents(&marker);
    QCOMPARE(marker.seen, 1);
}

void TestQtEventPump::innerShortWaitEndsOuter()
{
    QtEventPump pump;
    Pause pause(pump);
    QStringList order;
    // Fires only if the outer wait outlives the inner one by far.
    QTimer sentinel;
    sentinel.setSingleShot(true);
    connect(&sentinel, &QTimer::timeout, this, [&] { order << "sentinel"; });
    sentinel.start(1500);
    QTimer::singleShot(0, this, [&] {
        pause(10);
        order << "inner";
    });
    pause(2500);
    order << "outer";
    QCOMPARE(order, QStringList({ "inner", "outer" }));
    QVERIFY(!pump.timerActive());
    QVERIFY(!pause.timerEnabled());
    QCOMPARE(pause.timerInterval(), 0);
}

void TestQtEventPump::innerLongWaitLengthensOuter()
{
    QtEventPump pump;
    Pause pause(pump);
    QStringList order;
    QTimer::singleShot(0, this, [&] {
        pause(300);
        order << "inner";
    });
    // Fires inside the inner wait: the outer 10 ms are long over by then.
    QTimer::singleShot(100, this, [&] { order << "during inner"; });
    pause(10);
    order << "outer";
    QCOMPARE(order, QStringList({ "during inner", "inner", "outer" }));
    QVERIFY(!pump.timerActive());
}

void TestQtEventPump::waitSleeps_data()
{
    QTest::addColumn<Pause::Kind>("kind");
    QTest::addColumn<bool>("keyWaiting");
    QTest::newRow("open") << Pause::Kind::Open << false;
    QTest::newRow("exchange") << Pause::Kind::Exchange << false;
    QTest::newRow("exchange, a key held back") << Pause::Kind::Exchange << true;
}

void TestQtEventPump::waitSleeps()
{
    QFETCH(Pause::Kind, kind);
    QFETCH(bool, keyWaiting);
    CountingPump pump;
    Pause pause(pump);
    KeyTarget target;
    if (keyWaiting)
        postKey(&target, Qt::Key_A);
    pause(200, kind);
    // Blocking, the loop wakes for the timer and for the few events there are; spinning, it
    // would come round thousands of times in 200 ms.
    QVERIFY2(pump.calls < 20, qPrintable(QString::number(pump.calls)));
    QCoreApplication::processEvents();
    QCOMPARE(target.keys.size(), keyWaiting ? 1 : 0);
}

void TestQtEventPump::exchangeWaitHoldsInput()
{
    QtEventPump pump;
    Pause pause(pump);
    KeyTarget target;
    bool waiting = false;
    target.waiting = &waiting;
    Marker marker;

    postKey(&target, Qt::Key_A);
    // Other events keep running during the wait: the line's data, queued calls, timers.
    QTimer::singleShot(0, this, [&] {
        postKey(&target, Qt::Key_B);
        QCoreApplication::postEvent(&marker, new QEvent(QEvent::User));
    });
    waiting = true;
    pause(20, Pause::Kind::Exchange);
    waiting = false;
    QCOMPARE(marker.seen, 1);
    QVERIFY(target.keys.isEmpty());

    // Right after the exchange, in the order they came.
    QCoreApplication::processEvents();
    QCOMPARE(target.keys, QList<int>({ Qt::Key_A, Qt::Key_B }));
    QCOMPARE(target.duringWait, QList<bool>({ false, false }));
    QVERIFY(!pump.timerActive());
}

void TestQtEventPump::openWaitRunsInput()
{
    QtEventPump pump;
    Pause pause(pump);
    KeyTarget target;
    bool waiting = false;
    target.waiting = &waiting;

    postKey(&target, Qt::Key_A);
    waiting = true;
    // An open wait inside an exchange wait lets the held input run as well.
    QTimer::singleShot(0, this, [&] { pause(20); });
    pause(20, Pause::Kind::Exchange);
    waiting = false;
    QCOMPARE(target.keys, QList<int>({ Qt::Key_A }));
    QCOMPARE(target.duringWait, QList<bool>({ true }));
}

void TestQtEventPump::untimedWaitEndsAfterAnEvent_data()
{
    QTest::addColumn<bool>("posted");
    // A posted event is what the settings dialog's confirmation and a precise timer come as on
    // Windows; a timer is the other way an untimed wait must wake.
    QTest::newRow("posted event") << true;
    QTest::newRow("timer") << false;
}

// The recovery's wait runs one event at a time until the dialog is confirmed: each call must
// return once something has run, or the confirmation is never seen.
void TestQtEventPump::untimedWaitEndsAfterAnEvent()
{
    QFETCH(bool, posted);
    QtEventPump pump;
    Pause pause(pump);
    Marker marker;
    bool confirmed = false;
    QTimer::singleShot(30, this, [&] {
        if (posted)
            QMetaObject::invokeMethod(
                this, [&] { confirmed = true; }, Qt::QueuedConnection);
        else
            confirmed = true;
    });
    // Guards against a hang only: it would show as "late" instead of a stuck test.
    QTimer guard;
    guard.setSingleShot(true);
    bool late = false;
    connect(&guard, &QTimer::timeout, this, [&] { late = true; });
    guard.start(5000);
    int calls = 0;
    while (!confirmed && !late) {
        pause.runEventsOnce();
        ++calls;
    }
    QVERIFY(confirmed);
    QVERIFY(!late);
    QVERIFY2(calls < 20, qPrintable(QString::number(calls)));
}

QTEST_MAIN(TestQtEventPump)
#include "tst_qteventpump.moc"
