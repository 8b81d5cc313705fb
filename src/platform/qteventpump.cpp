#include "platform/qteventpump.h"

#include "platform/handlerguard.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <QScopeGuard>
#include <QtDebug>

#include <exception>

namespace vorlane {

QtEventPump::QtEventPump(QObject *parent)
    : QObject(parent)
{
    m_timer.setSingleShot(true);
    // A coarse timer may be 5 % off, which would stretch the 2.5 s poll by 125 ms.
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &QtEventPump::onTimeout);
}

QtEventPump::~QtEventPump()
{
    if (QCoreApplication::instance()) {
        if (m_filterInstalled)
            QCoreApplication::instance()->removeEventFilter(this);
        releaseHeldInput();
    }
}

void QtEventPump::startTimer(int ms, std::function<void()> onTimeout)
{
    m_onTimeout = std::move(onTimeout);
    m_waitNs = ms > 0 ? qint64(ms) * 1000000 : 0;
    m_started.start();
    m_timer.start(ms > 0 ? ms : 0);
}

void QtEventPump::stopTimer()
{
    m_timer.stop();
    m_onTimeout = nullptr;
}

void QtEventPump::runEvents(bool holdUserInput)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (app && !m_filterInstalled) {
        app->installEventFilter(this);
        m_filterInstalled = true;
    }
    // An open wait inside a held one lets everything run, the input held so far first.
    if (!holdUserInput)
        releaseHeldInput();

    const unsigned timeoutsBefore = m_timeouts;
    const bool outerHolding = m_holding;
    m_holding = holdUserInput;
    {
        // A nested loop that ends once an event has run (see eventFilter). Looping on
        // processEvents(WaitForMoreEvents) instead would hang on Windows: its dispatcher delivers
        // posted events, the precise timer's among them, before it looks at the message queue,
        // does not count them as work done, and then blocks until the next window message.
        // Quitting a loop interrupts the dispatcher, so the wait ends on every platform.
        QEventLoop loop;
        m_loops.push_back(&loop);
        const auto restore = qScopeGuard([&] {
            m_loops.pop_back();
            m_holding = outerHolding;
        });
        loop.exec(holdUserInput ? QEventLoop::ExcludeUserInputEvents : QEventLoop::AllEvents);
    }

    // The wait is over once its timer has fired (a nested wait ends the outer ones with it).
    // The input held back must run right after it: input that the window system queued while
    // excluded only gets looked at again when the loop wakes, so wake it.
    if (holdUserInput && m_timeouts != timeoutsBefore) {
        releaseHeldInput();
        if (QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance())
            dispatcher->wakeUp();
    }
}

void QtEventPump::callLater(int ms, std::function<void()> action)
{
    QTimer::singleShot(ms > 0 ? ms : 0, Qt::PreciseTimer, this,
        [action = std::move(action)] { runGuarded("a deferred call", action); });
}

bool QtEventPump::eventFilter(QObject *watched, QEvent *event)
{
    // Whatever this event is, the wait that runs it looks at its condition again afterwards.
    if (!m_loops.empty())
        m_loops.back()->quit();
    if (m_holding && event->isInputEvent()) {
        m_held.push_back({ QPointer<QObject>(watched), std::unique_ptr<QEvent>(event->clone()) });
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void QtEventPump::onTimeout()
{
    // Windows' fast timers may fire a fraction of a millisecond early (seen up to 0.45 ms under
    // Wine); a wait before a data byte must last its whole time, so the rest is waited for.
    const qint64 remainingNs = m_waitNs - m_started.nsecsElapsed();
    if (remainingNs > 0) {
        m_timer.start(int((remainingNs + 999999) / 1000000));
        return;
    }
    ++m_timeouts;
    // A copy: the callback may start the timer again with a new one.
    const std::function<void()> callback = m_onTimeout;
    if (!callback)
        return;
    runGuarded("wait timer callback", callback);
}

void QtEventPump::releaseHeldInput()
{
    std::vector<HeldEvent> held;
    held.swap(m_held);
    for (HeldEvent &h : held) {
        if (h.receiver)
            QCoreApplication::postEvent(h.receiver, h.event.release());
    }
}

} // namespace vorlane
