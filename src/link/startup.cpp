#include "link/startup.h"

#include "common/statusview.h"
#include "common/variables.h"
#include "link/lineconfig.h"
#include "link/pause.h"
#include "link/programcontrol.h"
#include "link/protocol.h"
#include "link/serialline.h"
#include "settings/settingsfile.h"

namespace vorlane {

// The units of the connection sequence. When one fails, the recovery runs that same unit again
// once the settings are confirmed: a failed read is read again, without a new request or wait.
enum class Startup::Step {
    Configure,
    Open,
    Settle,
    // greeting
    SendPing,
    PingWait,
    ReadPing,
    CheckPing,
    // read-back
    LinkUp,
    SendReadState,
    ReadStateWait,
    ReadState,
    CheckState,
    ResetState,
    SendWriteState,
    WriteStateWait,
    SendStateByte,
    Decode,
    SendReadBrightness,
    ReadBrightnessWait,
    ReadBrightness,
    ShowLevel,
    // polling
    StartPolling,
    PollTop,
    PollWait,
    SendShortPing,
    ShortPingWait,
    ReadShortPing,
    CheckShortPing,
    // reopening
    Close,
    ApplyPort,
    ApplySettings,
    ReopenWait,
    Reopen,
    // searching again after the link was lost
    TryOpen,
    RetryWait,
    Done,
};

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

} // namespace

Startup::Startup(Variables &vars, SerialLine &line, Pause &pause, StatusView &view,
    ProgramControl &program, std::string settingsPath)
    : m_vars(vars)
    , m_line(line)
    , m_pause(pause)
    , m_view(view)
    , m_program(program)
    , m_settingsPath(std::move(settingsPath))
{ }

void Startup::run()
{
    if (m_program.anotherInstanceRunning())
        m_program.endProgram();

    m_phase = Phase::Setup;
    LoadSettings(m_vars, m_settingsPath);
    m_view.ShowBrightness(0);
    m_view.ShowOffline();

    // From here on every unit is covered by the recovery, the line configuration included: a port
    // or speed the line refuses leads to the settings dialog, not to a dead program.
    Step step = Step::Configure;
    while (step != Step::Done) {
        setPhaseFor(step);
        try {
            step = runStep(step);
        } catch (const LineError &) {
            recover();
            // A line that broke under a failed exchange (the device went away, the far end hung
            // up) is closed by now, and the exchange would only fail again: open it anew.
            const bool exchange = step >= Step::SendPing && step <= Step::CheckShortPing;
            if (exchange && !m_line.isOpen())
                step = Step::Open;
        }
    }
    m_phase = Phase::Done;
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

void Startup::search()
{
    m_phase = Phase::Searching;
    m_line.close();
    m_view.ShowLinkDown();
    Step step = Step::TryOpen;
    while (step != Step::Done) {
        try {
            step = runStep(step);
        } catch (const LineError &) {
            // The port was good before: no dialog, just try again in a while.
            m_line.close();
            step = Step::RetryWait;
        }
    }
    m_phase = Phase::Done;
}

Startup::Step Startup::runStep(Step step)
{
    switch (step) {
    case Step::Configure:
        m_line.setPort(m_vars.Port);
        m_line.setSettings(lineSettingsFor(m_vars.Speed));
        m_line.setSoftwareFlowControl(true);
        return Step::Open;
    case Step::Open:
        m_line.open();
        return Step::Settle;
    case Step::Settle:
        m_pause(SettleMs);
        return Step::SendPing;

    case Step::SendPing:
        request(m_line, Command::Ping);
        return Step::PingWait;
    case Step::PingWait:
        m_pause(LongReplyMs, Pause::Kind::Exchange);
        return Step::ReadPing;
    case Step::ReadPing:
        m_vars.Reply = readText(m_line);
        return Step::CheckPing;
    case Step::CheckPing:
        return m_vars.Reply == std::string(1, char(Command::PingReply)) ? Step::LinkUp
                                                                        : Step::StartPolling;

    case Step::LinkUp:
        m_view.ShowLinkUp(m_vars.Port, m_vars.Speed);
        return Step::SendReadState;
    case Step::SendReadState:
        request(m_line, Command::ReadState);
        return Step::ReadStateWait;
    case Step::ReadStateWait:
        m_pause(LongReplyMs, Pause::Kind::Exchange);
        return Step::ReadState;
    case Step::ReadState:
        m_vars.State = readReply(m_line);
        return Step::CheckState;
    case Step::CheckState:
        return m_vars.State > MaxState ? Step::ResetState : Step::Decode;
    case Step::ResetState:
        m_vars.State = 0;
        return Step::SendWriteState;
    case Step::SendWriteState:
        m_line.send(Command::WriteState);
        return Step::WriteStateWait;
    case Step::WriteStateWait:
        m_pause(ShortReplyMs, Pause::Kind::Exchange);
        return Step::SendStateByte;
    case Step::SendStateByte:
        m_line.send(m_vars.State);
        return Step::Decode;
    case Step::Decode:
        DecodeState(m_vars, m_view);
        return Step::SendReadBrightness;
    case Step::SendReadBrightness:
        request(m_line, Command::ReadBrightness);
        return Step::ReadBrightnessWait;
    case Step::ReadBrightnessWait:
        m_pause(ShortReplyMs, Pause::Kind::Exchange);
        return Step::ReadBrightness;
    case Step::ReadBrightness:
        m_vars.Brightness = levelToPercent(readReply(m_line));
        return Step::ShowLevel;
    case Step::ShowLevel:
        m_view.ShowBrightness(m_vars.Brightness);
        return Step::Done;

    case Step::StartPolling:
        m_vars.Searching = true;
        return Step::PollTop;
    case Step::PollTop:
        // A confirmation of the settings dialog clears the flag: reopen with the new values.
        return m_vars.Searching ? Step::PollWait : Step::Close;
    case Step::PollWait:
        m_pause(PollMs);
        return Step::SendShortPing;
    case Step::SendShortPing:
        request(m_line, Command::Ping);
        return Step::ShortPingWait;
    case Step::ShortPingWait:
        m_pause(ShortReplyMs, Pause::Kind::Exchange);
        return Step::ReadShortPing;
    case Step::ReadShortPing:
        m_vars.Reply = readText(m_line);
        return Step::CheckShortPing;
    case Step::CheckShortPing:
        // An answer here is not enough: the full ping must be answered too.
        return m_vars.Reply == std::string(1, char(Command::PingReply)) ? Step::SendPing
                                                                        : Step::PollTop;

    case Step::Close:
        m_line.close();
        return Step::ApplyPort;
    case Step::ApplyPort:
        m_line.setPort(m_vars.Port);
        return Step::ApplySettings;
    case Step::ApplySettings:
        m_line.setSettings(lineSettingsFor(m_vars.Speed));
        return Step::ReopenWait;
    case Step::ReopenWait:
        m_pause(ReopenMs);
        return Step::Reopen;
    case Step::Reopen:
        m_line.open();
        return Step::SendPing;

    case Step::TryOpen:
        m_line.setPort(m_vars.Port);
        m_line.setSettings(lineSettingsFor(m_vars.Speed));
        m_line.open();
        return Step::Settle;
    case Step::RetryWait:
        m_pause(RetryMs);
        return Step::TryOpen;

    case Step::Done:
        break;
    }
    return Step::Done;
}

void Startup::setPhaseFor(Step step)
{
    if (step == Step::Configure)
        m_phase = Phase::Setup;
    else if (step <= Step::Settle)
        m_phase = Phase::Opening;
    else if (step <= Step::CheckPing)
        m_phase = Phase::Greeting;
    else if (step <= Step::ShowLevel)
        m_phase = Phase::ReadingBack;
    else if (step <= Step::CheckShortPing)
        m_phase = Phase::Polling;
    else if (step <= Step::Reopen)
        m_phase = Phase::Reopening;
    else
        m_phase = Phase::Done;
}

} // namespace vorlane
