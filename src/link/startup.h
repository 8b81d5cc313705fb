#pragma once

#include <string>

namespace vorlane {

class Pause;
class SerialLine;
class StatusView;
struct Variables;

// Takes the program from launch to a working link: reads the settings, opens the line, greets
// the controller, polls it while it is silent, reads back its outputs and brightness. run()
// returns only when all that is done (or never, when the user ends the program meanwhile).
//
// One recovery covers the whole connection: when a step fails, the settings dialog is opened,
// and once it is confirmed the new port and speed are applied and the failed step runs again;
// an exchange that failed because the line broke starts over from opening the line.
//
// Once the link is up, a line that breaks (the device went away, or a send failed) takes the
// program offline, and the controller is searched for again without a dialog: the line is
// tried every 2.5 s until it opens, then the controller is greeted and polled as at start.
class Startup
{
public:
    enum class Phase {
        Setup,
        Opening,
        Greeting,
        ReadingBack,
        Polling,
        Reopening,
        Recovering,
        Done,
        Searching, // looking for the controller again after the link was lost
    };

    Startup(Variables &vars, SerialLine &line, Pause &pause, StatusView &view,
        std::string settingsPath);

    void run();

    // The line broke or a send failed. After the start-up this starts the search for the
    // controller, from the event loop and outside any other wait; before, the start-up's own
    // recovery deals with the failing step.
    void linkLost();

    Phase phase() const { return m_phase; }

private:
    // The blocks of the connection, each in its own phase.
    void setUp();
    void openAndSettle();
    void connect();
    bool greet();
    void poll();
    void reopen();
    void readBack();
    void searchOnce();

    template <typename Unit> void unit(Unit &&step);
    template <typename Unit> void exchange(Unit &&step);
    void recover();
    void search();
    void searchWhenIdle();

    Variables &m_vars;
    SerialLine &m_line;
    Pause &m_pause;
    StatusView &m_view;
    std::string m_settingsPath;
    Phase m_phase = Phase::Setup;
    // With the recovery armed, a failed unit waits for the settings dialog and runs again;
    // without it (the search after a lost link), the failure goes to the caller.
    bool m_armed = false;
    bool m_searchPending = false;
};

} // namespace vorlane
