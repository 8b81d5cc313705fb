#pragma once

#include "link/eventpump.h"

namespace vorlane {

// The program's only way to wait. One timer serves every wait: a wait that starts while another
// is under way restarts the shared countdown, and when it ends the outer wait ends as well.
class Pause
{
public:
    enum class Kind {
        // A wait inside an exchange with the controller (the 10 and 20 ms before a reply or a
        // data byte): clicks and keys are held back so that no other exchange can cut in.
        Exchange,
        // Every other wait: all pending events run.
        Open,
    };

    explicit Pause(EventPump &pump)
        : m_pump(pump)
    { }

    void operator()(int milliseconds, Kind kind = Kind::Open);
    // Waits for the next event of any kind and runs what is pending, without a timer.
    void runEventsOnce() { m_pump.runEvents(false); }

    EventPump &pump() { return m_pump; }
    // True while any wait is under way.
    bool timerEnabled() const { return m_enabled; }
    int timerInterval() const { return m_interval; }

private:
    EventPump &m_pump;
    bool m_enabled = false;
    int m_interval = 0;
};

} // namespace vorlane
