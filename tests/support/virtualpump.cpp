/*
 * Drives a program's waits from a list of scheduled actions and one timer, with a clock that moves
 * only when one of them runs. Scripted actions and the timer draw their order numbers from the
 * same counter, so ties go to whichever was set first. An action may itself wait and so re-enter
 * runEvents(), which is why state is settled before a callback runs.
 */
#include "support/virtualpump.h"

#include <algorithm>

namespace vorlane::test {

void VirtualPump::at(Ms t, std::function<void()> action)
{
    schedule(t, false, std::move(action));
}

void VirtualPump::userAt(Ms t, std::function<void()> action)
{
    schedule(t, true, std::move(action));
}

void VirtualPump::schedule(Ms t, bool user, std::function<void()> action)
{
    // A time already past becomes now: 300 asked for at 500 is stored as 500.
    m_events.push_back({ std::max(t, m_now), m_order++, user, std::move(action) });
}

void VirtualPump::startTimer(int ms, std::function<void()> onTimeout)
{
    m_timerRunning = true;
    m_timerDue = m_now + ms;
    m_timerOrder = m_order++;
    m_onTimeout = std::move(onTimeout);
}

void VirtualPump::stopTimer()
{
    m_timerRunning = false;
}

void VirtualPump::runEvents(bool holdUserInput)
{
    // The earliest event that may run now; ties go to the one scheduled first.
    auto best = m_events.end();
    for (auto it = m_events.begin(); it != m_events.end(); ++it) {
        if (holdUserInput && it->user)
            continue;
        if (best == m_events.end() || it->time < best->time
            || (it->time == best->time && it->order < best->order))
            best = it;
    }
    const bool timerFirst = m_timerRunning
        && (best == m_events.end() || m_timerDue < best->time
            || (m_timerDue == best->time && m_timerOrder < best->order));

    if (timerFirst) {
        if (m_timerDue > m_limit)
            throw TimeLimit();
        // The timer can be overdue, since runUntil() moves the clock without looking at it; the
        // clock must not go back.
        m_now = std::max(m_now, m_timerDue);
        m_timerRunning = false;
        // A copy, because the callback may call startTimer(), which replaces m_onTimeout.
        auto onTimeout = m_onTimeout;
        onTimeout();
        return;
    }
    if (best == m_events.end())
        throw Stalled();
    if (best->time > m_limit)
        throw TimeLimit();
    m_now = std::max(m_now, best->time);
    auto action = std::move(best->action);
    // Erased before it runs: the action may schedule more, which can invalidate the iterator.
    m_events.erase(best);
    action();
}

void VirtualPump::runUntil(Ms t)
{
    for (;;) {
        auto best = std::min_element(
            m_events.begin(), m_events.end(), [](const Event &a, const Event &b) {
                return a.time < b.time || (a.time == b.time && a.order < b.order);
            });
        if (best == m_events.end() || best->time > t)
            break;
        m_now = std::max(m_now, best->time);
        auto action = std::move(best->action);
        m_events.erase(best);
        action();
    }
    m_now = std::max(m_now, t);
}

} // namespace vorlane::test
