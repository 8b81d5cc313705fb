#include "link/startup.h"

#include "common/statusview.h"
#include "common/variables.h"
#include "link/lineconfig.h"
#include "link/pause.h"
#include "link/protocol.h"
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

std::uint8_t readReply(SerialLine &line)
{
    const auto byte = line.read();
    if (!byte)
        throw LineError("the controller did not answer");
    return *byte;
}

std::string readText(SerialLine &line)
{
    const auto byte = line.read();
    return byte ? std::string(1, static_cast<char>(*byte)) : std::string();
}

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

} // namespace

Startup::Startup(Variables &vars, SerialLine &line, Pause &pause, StatusView &view,
    std::string settingsPath)
    : m_vars(vars)
    , m_line(line)
    , m_pause(pause)
    , m_view(view)
    , m_settingsPath(std::move(settingsPath))
{ }

// Runs one unit of the connection: the piece that the recovery runs again when it fails.
template <typename Unit> void Startup::unit(Unit &&step)
{
    for (;;) {
        try {
            step();
            return;
        } catch (const LineError &) {
            if (!m_armed)
                throw;
            recover();
        }
    }
}

// A unit of an exchange with the controller. After the recovery it runs again like any unit,
// unless the line is closed by now: the exchange would only fail again.
template <typename Unit> void Startup::exchange(Unit &&step)
{
    for (;;) {
        try {
            step();
            return;
        } catch (const LineError &) {
            if (!m_armed)
                throw;
            recover();
            if (!m_line.isOpen())
                throw LineClosed {};
        }
    }
}

void Startup::run()
{
    setUp();
    for (;;) {
        try {
            openAndSettle();
            connect();
            break;
        } catch (const LineClosed &) {
        }
    }
    m_phase = Phase::Done;
}

void Startup::setUp()
{
    m_phase = Phase::Setup;
    LoadSettings(m_vars, m_settingsPath);
    m_view.ShowBrightness(0);
    m_view.ShowOffline();
    // From here on every unit is covered by the recovery, the line configuration included: a
    // port or speed the line refuses leads to the settings dialog, not to a dead program.
    m_armed = true;
    unit([this] {
        m_line.setPort(m_vars.Port);
        m_line.setSettings(lineSettingsFor(m_vars.Speed));
        m_line.setSoftwareFlowControl(true);
    });
}

void Startup::openAndSettle()
{
    m_phase = Phase::Opening;
    unit([this] { m_line.open(); });
    unit([this] { m_pause(SettleMs); });
}

// Greets the controller, polls it while it is silent, and reads it back once it has answered.
void Startup::connect()
{
    while (!greet())
        poll();
    readBack();
}

// The full ping; true when the controller answered it.
bool Startup::greet()
{
    m_phase = Phase::Greeting;
    exchange([this] { request(m_line, Command::Ping); });
    exchange([this] { m_pause(LongReplyMs, Pause::Kind::Exchange); });
    exchange([this] { m_vars.Reply = readText(m_line); });
    return isPingAnswer(m_vars.Reply);
}

// Short pings every 2.5 s until one is answered, or until a confirmation of the settings dialog
// has the line reopened with the new values. Either way the full ping comes next.
void Startup::poll()
{
    m_phase = Phase::Polling;
    m_vars.Searching = true;
    for (;;) {
        if (!m_vars.Searching) {
            reopen();
            return;
        }
        exchange([this] { m_pause(PollMs); });
        exchange([this] { request(m_line, Command::Ping); });
        exchange([this] { m_pause(ShortReplyMs, Pause::Kind::Exchange); });
        exchange([this] { m_vars.Reply = readText(m_line); });
        if (isPingAnswer(m_vars.Reply))
            return;
    }
}

void Startup::reopen()
{
    m_phase = Phase::Reopening;
    unit([this] { m_line.close(); });
    unit([this] { m_line.setPort(m_vars.Port); });
    unit([this] { m_line.setSettings(lineSettingsFor(m_vars.Speed)); });
    unit([this] { m_pause(ReopenMs); });
    unit([this] { m_line.open(); });
}

// The link is up: the state (reset when it is out of range) and the brightness are read.
void Startup::readBack()
{
    m_phase = Phase::ReadingBack;
    exchange([this] { m_view.ShowLinkUp(m_vars.Port, m_vars.Speed); });
    exchange([this] { request(m_line, Command::ReadState); });
    exchange([this] { m_pause(LongReplyMs, Pause::Kind::Exchange); });
    exchange([this] { m_vars.State = readReply(m_line); });
    if (m_vars.State > MaxState) {
        m_vars.State = 0;
        exchange([this] { m_line.send(Command::WriteState); });
        exchange([this] { m_pause(ShortReplyMs, Pause::Kind::Exchange); });
        exchange([this] { m_line.send(m_vars.State); });
    }
    exchange([this] { DecodeState(m_vars, m_view); });
    exchange([this] { request(m_line, Command::ReadBrightness); });
    exchange([this] { m_pause(ShortReplyMs, Pause::Kind::Exchange); });
    exchange([this] { m_vars.Brightness = levelToPercent(readReply(m_line)); });
    exchange([this] { m_view.ShowBrightness(m_vars.Brightness); });
}

void Startup::recover()
{
    const Phase interrupted = m_phase;
    m_phase = Phase::Recovering;
    for (;;) {
        m_vars.AwaitingSettings = true;
        m_view.RequestSettings();
        do {
            m_pause.runEventsOnce();
        } while (m_vars.AwaitingSettings);
        try {
            m_line.setPort(m_vars.Port);
            m_line.setSettings(lineSettingsFor(m_vars.Speed));
            break;
        } catch (const LineError &) {
            // The confirmed values are refused as well: ask again.
        }
    }
    m_phase = interrupted;
}

void Startup::linkLost()
{
    if (m_phase != Phase::Done || m_searchPending)
        return;
    m_searchPending = true;
    m_pause.pump().callLater(0, [this] { searchWhenIdle(); });
}

void Startup::searchWhenIdle()
{
    // A switch may be in the middle of an exchange; the search must not run inside its wait.
    if (m_pause.timerEnabled()) {
        m_pause.pump().callLater(ShortReplyMs, [this] { searchWhenIdle(); });
        return;
    }
    m_searchPending = false;
    search();
}

// The link was up before, so the port is good: no dialog. Any failure closes the line, and the
// whole attempt is made again 2.5 s later.
void Startup::search()
{
    m_armed = false;
    m_line.close();
    m_view.ShowLinkDown();
    for (;;) {
        try {
            searchOnce();
            break;
        } catch (const LineError &) {
            m_line.close();
            m_phase = Phase::Searching;
            m_pause(RetryMs);
        }
    }
    m_phase = Phase::Done;
}

void Startup::searchOnce()
{
    m_phase = Phase::Searching;
    m_line.setPort(m_vars.Port);
    m_line.setSettings(lineSettingsFor(m_vars.Speed));
    m_line.open();
    m_pause(SettleMs);
    connect();
}

} // namespace vorlane
