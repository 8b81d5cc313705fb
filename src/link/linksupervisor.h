#pragma once

#include <cstdint>
#include <string>

namespace vorlane {

class AdapterFollower;
class LineError;
class LinkReport;
class Outputs;
class Pause;
class SerialLine;
class StatusView;
struct Variables;

// Takes the program from launch to a working link and keeps it there. The start-up reads the
// settings, opens the line, greets the controller, polls it while it is silent, reads back its
// outputs and brightness; run() returns only when all that is done (or never, when the user ends
// the program meanwhile).
//
// One recovery covers the whole connection: when a step fails, the settings dialog is opened,
// and once it is confirmed the new port and speed are applied and the failed step runs again.
// A missing reply runs its whole exchange again (the request, its wait, the read); an exchange
// whose line broke, or whose line has other values than those confirmed, starts over from
// opening the line.
//
// Once the link is up, a line that breaks (the device went away, or a send failed) takes the
// program offline, and the link is reconnected without a dialog: the line is
// tried every 2.5 s until it opens, then the controller is greeted and polled as at start. Only
// a port or speed that the line refuses (a device that refuses twice in a row) opens the dialog.
// A confirmation of the dialog with another port or speed while the link is up moves the link
// there in the same way.
class LinkSupervisor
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
        Reconnecting, // looking for the controller again after the link was lost
    };

    LinkSupervisor(Variables &vars, SerialLine &line, Pause &pause, StatusView &view,
        std::string settingsPath);

    // Where the start-up and the search tell of their transitions; nothing is told without it.
    void setReport(LinkReport &report);

    void run();

    // The line broke or a send failed, for this reason in the line's words. After the start-up
    // this starts the search for the controller, from the event loop and outside any other
    // wait; before, the start-up's own recovery deals with the failing step.
    void linkLost(const std::string &reason);

    // The settings dialog has been confirmed (Port and Speed hold its values). With the link up
    // and other values than the open line's, the link moves to them as after a loss, from the
    // event loop; the line's own values change nothing. While the start-up or a search runs,
    // they take the confirmed values up themselves.
    void settingsConfirmed();

    Phase phase() const { return m_phase; }

    // Follows the controller's USB adapter when the port the settings name is gone, at the
    // start-up and in the search after a lost link; without it the stored port is always used.
    void setAdapterFollower(AdapterFollower &follower);

private:
    // The blocks of the connection, each in its own phase.
    void setUp();
    void openAndSettle();
    void connect();
    bool greet();
    void poll();
    void reopen();
    void readBack();
    void reconnectOnce();

    template <typename Unit> void unit(const char *what, Unit &&step);
    template <typename Unit> void exchange(const char *what, Unit &&step);
    template <typename Unit> void runUnit(const char *what, Unit &step, bool needsOpenLine);
    void recover(const char *what, const LineError &error);
    // A reply to the request just made; a missing one throws.
    std::uint8_t readReply();
    // The reply to a ping as text: empty when nothing came.
    std::string readPingReply();
    // Empties the input; true when a "p" was in it.
    bool pingAnswerWaiting();
    // Wraps one request and its reply read as one unit: a missing reply runs it all again.
    std::uint8_t ask(const char *what, std::uint8_t command, int waitMs);
    // The line's port and speed, set through here so that the open line's are known.
    void applyPort();
    void applySettings();
    void openLine();
    bool lineHasConfirmedSettings() const;
    void showLinkDown();
    void startReconnecting();
    void reconnect();
    void reconnectWhenIdle();
    // Before the port goes to the line: the adapter's new port in place of one that is gone.
    void followAdapter();
    // The link is up: its adapter, and a port found by following, go into the settings.
    void rememberAdapter();

    Variables &m_vars;
    SerialLine &m_line;
    Pause &m_pause;
    StatusView &m_view;
    std::string m_settingsPath;
    Phase m_phase = Phase::Setup;
    // With the recovery armed, a failed unit waits for the settings dialog and runs again;
    // without it (the search after a lost link), the failure goes to the caller.
    bool m_armed = false;
    bool m_reconnectPending = false;
    LinkReport *m_report;
    // The start of the present polling has been reported.
    bool m_pollingReported = false;
    // Something went wrong since the link was last up: a dialog, polling, a lost link.
    bool m_trouble = false;
    std::string m_lostReason;
    // The search's next refused opening asks for the settings: the last opening was refused
    // as well, or the port was just confirmed by the user.
    bool m_openRefused = false;
    AdapterFollower *m_follower = nullptr;
    // The port the adapter was followed to, until the link is up on it.
    std::string m_followedTo;
    // Two ports carrying the adapter have been reported; not again until that changes.
    bool m_ambiguityReported = false;
    // The pending search moves a working link to confirmed settings.
    bool m_moving = false;
    // ShowLinkUp has been called since the link was last shown down.
    bool m_linkShown = false;
    // What was last applied to the line, and what the open line was opened with.
    std::string m_appliedPort;
    std::string m_appliedSpeed;
    std::string m_openPort;
    std::string m_openSpeed;
};

// How the program wires the link's failures to the start-up: a line that breaks, or a switch
// whose send fails, takes the program offline and starts the search for the controller once the
// start-up is over.
void followLinkFailures(LinkSupervisor &startup, SerialLine &line, Outputs &outputs);

} // namespace vorlane
