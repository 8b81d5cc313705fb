#include "link/linksupervisor.h"

#include "common/statusview.h"
#include "common/variables.h"
#include "link/lineconfig.h"
#include "link/linkreport.h"
#include "link/outputs.h"
#include "link/pause.h"
#include "link/protocol.h"
#include "link/reply.h"
#include "link/serialline.h"
#include "settings/settingsfile.h"

namespace vorlane {

namespace {

constexpr int SettleMs = 1500; // many controllers restart when the line opens
constexpr int PollMs = 2500; // between short pings while the controller is silent
constexpr int ReopenMs = 500; // between closing and opening the line again
constexpr int LongReplyMs = 20; // full ping and state
constexpr int ShortReplyMs = 10; // short ping, brightness, and between "W" and its byte
constexpr int RetryMs = 2500; // between attempts to open a line that has gone away

// Requests that expect a reply start with an empty input, so that a late or unasked byte is
// never taken as the answer.
void request(SerialLine &line, std::uint8_t command)
{
    line.discardInput();
    line.send(command);
}

bool isPingAnswer(const std::string &reply)
{
    return reply == std::string(1, char(Command::PingReply));
}

// An exchange failed on a line that broke under it and is closed by now: the connection
// starts over from opening the line.
struct LineClosed
{ };

// Reports nothing: the start-up until the program gives it a report of its own.
class SilentReport : public LinkReport
{
public:
    void settingsNeeded(
        const std::string &, const std::string &, const std::string &, const LineError &) override
    { }
    void pollingStarted(const std::string &, const std::string &) override { }
    void linkLost(const std::string &) override { }
    void linkMoving(const std::string &, const std::string &) override { }
    void adapterFollowed(const std::string &, const std::string &) override { }
    void adapterAmbiguous(const std::string &, const std::vector<std::string> &) override { }
    void linkUp(const std::string &, const std::string &, int, int, bool) override { }
};

SilentReport silentReport;

bool refuses(const LineError &e)
{
    return e.cause() == LineError::Cause::Refused || e.cause() == LineError::Cause::NoPermission;
}

} // namespace

LinkSupervisor::LinkSupervisor(
    Variables &vars, SerialLine &line, Pause &pause, StatusView &view, std::string settingsPath)
    : m_vars(vars)
    , m_line(line)
    , m_pause(pause)
    , m_view(view)
    , m_settingsPath(std::move(settingsPath))
    , m_report(&silentReport)
{ }

void LinkSupervisor::setReport(LinkReport &report)
{
    m_report = &report;
}

// Runs one unit of the connection: the piece that the recovery runs again when it fails.
template <typename Unit> void LinkSupervisor::unit(const char *what, Unit &&step)
{
    runUnit(what, step, false);
}

// A unit of an exchange with the controller. After the recovery it runs again like any unit,
// unless the line is closed by now: the exchange would only fail again.
template <typename Unit> void LinkSupervisor::exchange(const char *what, Unit &&step)
{
    runUnit(what, step, true);
}

template <typename Unit>
void LinkSupervisor::runUnit(const char *what, Unit &step, bool needsOpenLine)
{
    for (;;) {
        try {
            step();
            return;
        } catch (const LineError &e) {
            if (!m_armed)
                throw;
            if (needsOpenLine && !m_line.isOpen())
                showLinkDown();
            recover(what, e);
            // The exchange would fail again on a closed line, and must not run on a line that
            // still has the values the user has just replaced.
            if (needsOpenLine && (!m_line.isOpen() || !lineHasConfirmedSettings())) {
                m_line.close();
                showLinkDown();
                throw LineClosed {};
            }
        }
    }
}

// The exchange as one unit: a controller that lost its answer never sends it, so after the
// recovery the request goes out again (the input emptied first) and gets its own wait.
std::uint8_t LinkSupervisor::ask(const char *what, std::uint8_t command, int waitMs)
{
    std::uint8_t reply = 0;
    exchange(what, [&] {
        request(m_line, command);
        m_pause(waitMs, Pause::Kind::Exchange);
        reply = readReply();
    });
    return reply;
}

void LinkSupervisor::applyPort()
{
    m_line.setPort(m_vars.Port);
    m_appliedPort = m_vars.Port;
}

void LinkSupervisor::applySettings()
{
    m_line.setSettings(lineSettingsFor(m_vars.Speed));
    m_appliedSpeed = m_vars.Speed;
}

void LinkSupervisor::openLine()
{
    m_line.open();
    m_openPort = m_appliedPort;
    m_openSpeed = m_appliedSpeed;
}

bool LinkSupervisor::lineHasConfirmedSettings() const
{
    return m_vars.Port == m_openPort && m_vars.Speed == m_openSpeed;
}

void LinkSupervisor::showLinkDown()
{
    if (!m_linkShown)
        return;
    m_linkShown = false;
    m_view.ShowLinkDown();
}

std::uint8_t LinkSupervisor::readReply()
{
    const auto byte = awaitReply(m_line, m_pause);
    if (!byte)
        throw LineError("the controller did not answer");
    return *byte;
}

std::string LinkSupervisor::readPingReply()
{
    const auto byte = awaitReply(m_line, m_pause);
    return byte ? std::string(1, static_cast<char>(*byte)) : std::string();
}

void LinkSupervisor::run()
{
    setUp();
    for (;;) {
        try {
            openAndSettle();
            connect();
            break;
        } catch (const LineClosed &) { }
    }
    m_phase = Phase::Done;
    // Confirmed while nothing looked at it (the settling wait, a full ping): follow it now.
    settingsConfirmed();
}

void LinkSupervisor::setUp()
{
    m_phase = Phase::Setup;
    LoadSettings(m_vars, m_settingsPath);
    m_view.ShowBrightness(0);
    m_view.ShowOffline();
    followAdapter();
    // From here on every unit is covered by the recovery, the line configuration included: a
    // port or speed the line refuses leads to the settings dialog, not to a dead program.
    m_armed = true;
    unit("setting up the line", [this] {
        applyPort();
        applySettings();
        m_line.setSoftwareFlowControl(true);
    });
}

void LinkSupervisor::openAndSettle()
{
    m_phase = Phase::Opening;
    unit("opening the line", [this] { openLine(); });
    unit("waiting after opening", [this] { m_pause(SettleMs); });
}

// Greets the controller, polls it while it is silent, and reads it back once it has answered.
void LinkSupervisor::connect()
{
    while (!greet())
        poll();
    readBack();
}

// The full ping; true when the controller answered it.
bool LinkSupervisor::greet()
{
    m_phase = Phase::Greeting;
    const char *what = "greeting the controller";
    exchange(what, [this] { request(m_line, Command::Ping); });
    exchange(what, [this] { m_pause(LongReplyMs, Pause::Kind::Exchange); });
    exchange(what, [this] { m_vars.Reply = readPingReply(); });
    return isPingAnswer(m_vars.Reply);
}

// Short pings every 2.5 s until one is answered, or until a confirmation of the settings dialog
// has the line reopened with the new values. Either way the full ping comes next.
void LinkSupervisor::poll()
{
    m_phase = Phase::Polling;
    m_vars.Searching = true;
    if (!m_pollingReported) {
        m_pollingReported = true;
        m_trouble = true;
        m_report->pollingStarted(m_vars.Port, m_vars.Speed);
    }
    const char *what = "polling the controller";
    for (;;) {
        if (!m_vars.Searching) {
            reopen();
            return;
        }
        exchange(what, [this] { m_pause(PollMs); });
        // A "p" that came after the last short ping's wait is that ping's answer: the
        // controller is there, only slow. Anything else waiting is dropped with the request.
        bool answeredLate = false;
        exchange(what, [this, &answeredLate] { answeredLate = pingAnswerWaiting(); });
        if (answeredLate) {
            m_vars.Reply = std::string(1, char(Command::PingReply));
            return;
        }
        exchange(what, [this] { request(m_line, Command::Ping); });
        exchange(what, [this] { m_pause(ShortReplyMs, Pause::Kind::Exchange); });
        exchange(what, [this] { m_vars.Reply = readPingReply(); });
        if (isPingAnswer(m_vars.Reply))
            return;
    }
}

bool LinkSupervisor::pingAnswerWaiting()
{
    bool found = false;
    while (const auto byte = m_line.read())
        found = found || *byte == Command::PingReply;
    return found;
}

void LinkSupervisor::reopen()
{
    m_phase = Phase::Reopening;
    m_pollingReported = false;
    const char *what = "opening the line again";
    unit(what, [this] { m_line.close(); });
    unit(what, [this] { applyPort(); });
    unit(what, [this] { applySettings(); });
    unit(what, [this] { m_pause(ReopenMs); });
    unit(what, [this] { openLine(); });
}

// The link is up: the state (reset when it is out of range) and the brightness are read.
void LinkSupervisor::readBack()
{
    m_phase = Phase::ReadingBack;
    // What the line was opened with: a confirmation during a wait that nothing looks at (the
    // settling, a full ping) is followed once the link is up, not shown before.
    exchange("showing the link", [this] {
        m_view.ShowLinkUp(m_openPort, m_openSpeed);
        m_linkShown = true;
    });
    m_vars.State = ask("reading the outputs' state", Command::ReadState, LongReplyMs);
    if (m_vars.State > MaxState) {
        m_vars.State = 0;
        const char *reset = "resetting the outputs' state";
        exchange(reset, [this] { m_line.send(Command::WriteState); });
        exchange(reset, [this] { m_pause(ShortReplyMs, Pause::Kind::Exchange); });
        exchange(reset, [this] { m_line.send(m_vars.State); });
    }
    exchange("showing the outputs", [this] { DecodeState(m_vars, m_view); });
    m_vars.Brightness
        = levelToPercent(ask("reading the brightness", Command::ReadBrightness, ShortReplyMs));
    exchange("showing the brightness", [this] { m_view.ShowBrightness(m_vars.Brightness); });

    m_pollingReported = false;
    rememberAdapter();
    m_report->linkUp(m_openPort, m_openSpeed, m_vars.State, m_vars.Brightness, m_trouble);
    m_trouble = false;
}

void LinkSupervisor::recover(const char *what, const LineError &error)
{
    const Phase interrupted = m_phase;
    m_phase = Phase::Recovering;
    m_trouble = true;
    m_pollingReported = false;
    m_report->settingsNeeded(what, m_vars.Port, m_vars.Speed, error);
    for (;;) {
        m_vars.AwaitingSettings = true;
        m_view.RequestSettings();
        do {
            m_pause.runEventsOnce();
        } while (m_vars.AwaitingSettings);
        try {
            applyPort();
            applySettings();
            break;
        } catch (const LineError &e) {
            // The confirmed values are refused as well: ask again.
            m_report->settingsNeeded(
                "applying the confirmed settings", m_vars.Port, m_vars.Speed, e);
        }
    }
    m_phase = interrupted;
}

void LinkSupervisor::linkLost(const std::string &reason)
{
    if (m_phase != Phase::Done || m_reconnectPending)
        return;
    m_lostReason = reason;
    m_moving = false;
    startReconnecting();
}

void LinkSupervisor::settingsConfirmed()
{
    if (m_phase != Phase::Done || m_reconnectPending || lineHasConfirmedSettings())
        return;
    m_moving = true;
    startReconnecting();
}

void LinkSupervisor::startReconnecting()
{
    m_reconnectPending = true;
    m_pause.pump().callLater(0, [this] { reconnectWhenIdle(); });
}

void LinkSupervisor::reconnectWhenIdle()
{
    // A switch may be in the middle of an exchange; the search must not run inside its wait.
    if (m_pause.timerEnabled()) {
        m_pause.pump().callLater(ShortReplyMs, [this] { reconnectWhenIdle(); });
        return;
    }
    m_reconnectPending = false;
    reconnect();
}

// The link was up before, so the port is good and a device that is not there (yet) is tried
// again every 2.5 s without a dialog. Only a port or speed that the line refuses, as after a
// confirmation of the dialog during the search, asks for the settings.
void LinkSupervisor::reconnect()
{
    m_armed = false;
    m_trouble = true;
    // The user's own choice of port is not given a second try when it is refused.
    m_openRefused = m_moving;
    m_line.close();
    m_linkShown = false;
    m_view.ShowLinkDown();
    if (m_moving)
        m_report->linkMoving(m_vars.Port, m_vars.Speed);
    else
        m_report->linkLost(m_lostReason.empty() ? std::string("the line failed") : m_lostReason);
    m_moving = false;
    for (;;) {
        try {
            reconnectOnce();
            break;
        } catch (const LineError &e) {
            m_line.close();
            // The controller may have answered the greeting before the line failed.
            showLinkDown();
            if (refuses(e)) {
                m_phase = Phase::Reconnecting;
                recover("opening the line", e);
                continue;
            }
            m_phase = Phase::Reconnecting;
            m_pause(RetryMs);
        }
    }
    m_phase = Phase::Done;
    settingsConfirmed();
}

void LinkSupervisor::reconnectOnce()
{
    m_phase = Phase::Reconnecting;
    followAdapter();
    applyPort();
    applySettings();
    try {
        openLine();
        m_openRefused = false;
    } catch (const LineError &e) {
        // A device that has just come back may refuse to open for a moment (its permissions
        // not set yet, another program probing it): only a second refusal in a row asks. Any
        // other outcome of an opening, an absent device too, starts the count again.
        const bool refusedBefore = m_openRefused;
        m_openRefused = refuses(e);
        if (!m_openRefused || refusedBefore)
            throw;
        throw LineError(e.what());
    }
    m_pause(SettleMs);
    connect();
}

void followLinkFailures(LinkSupervisor &startup, SerialLine &line, Outputs &outputs)
{
    line.setLostHandler([&startup, &line] { startup.linkLost(line.lostReason()); });
    outputs.setLineFailureHandler(
        [&startup](const std::string &reason) { startup.linkLost(reason); });
}

} // namespace vorlane
