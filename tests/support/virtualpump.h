#pragma once

#include "link/eventpump.h"

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <vector>

namespace vorlane::test {

// Thrown by runEvents() when nothing is left that could ever end the wait.
struct Stalled : std::runtime_error
{
    Stalled()
        : std::runtime_error("virtual clock: nothing left to run")
    { }
};
// Thrown by runEvents() once the virtual clock has passed its limit.
struct TimeLimit : std::runtime_error
{
    TimeLimit()
        : std::runtime_error("virtual clock: time limit passed")
    { }
};

// An event loop on a virtual clock. Scripted events (bytes arriving, user actions, the timer)
// run in time order, one per runEvents() call, nested exactly as the program's waits nest them.
// User actions are held back while a wait holds user input, and run at the next wait that
// does not.
class VirtualPump : public EventPump
{
public:
    using Ms = std::int64_t;

    Ms now() const { return m_now; }

    // Something the controller or the line does at time t (runs even while user input is held).
    void at(Ms t, std::function<void()> action);
    // Something the user does at time t.
    void userAt(Ms t, std::function<void()> action);
    void after(Ms delay, std::function<void()> action) { at(m_now + delay, std::move(action)); }

    void setTimeLimit(Ms limit) { m_limit = limit; }
    bool timerRunning() const { return m_timerRunning; }

    void startTimer(int ms, std::function<void()> onTimeout) override;
    void stopTimer() override;
    void runEvents(bool holdUserInput) override;
    void callLater(int ms, std::function<void()> action) override { after(ms, std::move(action)); }

    // Runs every scripted event up to time t outside any wait, as the idle main loop would.
    void runUntil(Ms t);

private:
    struct Event
    {
        Ms time;
        std::uint64_t order;
        bool user;
        std::function<void()> action;
    };

    void schedule(Ms t, bool user, std::function<void()> action);

    Ms m_now = 0;
    Ms m_limit = 24 * 3600 * 1000;
    std::uint64_t m_order = 0;
    std::vector<Event> m_events;
    bool m_timerRunning = false;
    Ms m_timerDue = 0;
    std::uint64_t m_timerOrder = 0;
    std::function<void()> m_onTimeout;
};

} // namespace vorlane::test
