#pragma once

#include "link/eventpump.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <memory>
#include <vector>

namespace vorlane {

// The waits on Qt's event loop: a precise single-shot timer, and a nested QEventLoop that
// sleeps until the next event, runs it and ends. Needs a QCoreApplication (or QApplication).
//
// A held wait keeps clicks and keys back in two ways: input from the window system stays queued
// by Qt itself (ExcludeUserInputEvents), and input events that were posted or sent to an object
// are caught and kept here. Both run once the wait's timer has fired, in the order they came.
class QtEventPump : public QObject, public EventPump
{
    Q_OBJECT
public:
    explicit QtEventPump(QObject *parent = nullptr);
    ~QtEventPump() override;

    void startTimer(int ms, std::function<void()> onTimeout) override;
    void stopTimer() override;
    void runEvents(bool holdUserInput) override;
    void callLater(int ms, std::function<void()> action) override;

    bool timerActive() const { return m_timer.isActive(); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void onTimeout();
    void releaseHeldInput();

    struct HeldEvent
    {
        QPointer<QObject> receiver;
        std::unique_ptr<QEvent> event;
    };

    QTimer m_timer;
    QElapsedTimer m_started;
    qint64 m_waitNs = 0;
    std::function<void()> m_onTimeout;
    bool m_filterInstalled = false;
    bool m_holding = false;
    unsigned m_timeouts = 0;
    std::vector<HeldEvent> m_held;
    // The loops of the waits under way, innermost last.
    std::vector<QEventLoop *> m_loops;
};

} // namespace vorlane
