#pragma once

#include <functional>

namespace vorlane {

// The event loop as the waits see it: one restartable timer and a way to run pending events.
class EventPump
{
public:
    virtual ~EventPump() = default;

    // (Re)start the one wait timer: after ms milliseconds onTimeout runs, once, from inside
    // runEvents(). Starting it again replaces the earlier countdown.
    virtual void startTimer(int ms, std::function<void()> onTimeout) = 0;
    virtual void stopTimer() = 0;

    // Block until at least one event (the timer's included) is there, then run what is pending.
    // With holdUserInput, clicks and keys stay queued and run at the next call without it.
    virtual void runEvents(bool holdUserInput) = 0;

    // Run action from the event loop once ms milliseconds have passed (0: as soon as it can).
    virtual void callLater(int ms, std::function<void()> action) = 0;
};

} // namespace vorlane
