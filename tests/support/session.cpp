/*
 * Plays one random session against the start-up rig and judges it by the bytes on the wire and the
 * lamps. script() plans the events on the pump before anything runs, run() then drives the
 * start-up and the idle program, and some planned events draw further choices while time passes.
 * Problems are gathered as text in failure; cutOff tells the checks that the time limit may have
 * stopped the program halfway through an action.
 */
#include "support/session.h"

#include "link/protocol.h"

#include <set>

namespace vorlane::test {

namespace {

// Takes the accepted levels from the conversion itself, so the wire check follows percentToLevel()
// whatever its rounding. Percents that share a level simply collapse in the set.
std::set<std::uint8_t> levelsAPercentGives()
{
    std::set<std::uint8_t> levels;
    for (int p = 0; p <= 100; ++p)
        levels.insert(percentToLevel(std::uint8_t(p)));
    return levels;
}

bool isCommand(std::uint8_t b)
{
    return b == 'P' || b == 'R' || b == '3' || b == 'W' || b == 'l';
}

} // namespace

int SeededChoices::pick(int lo, int hi)
{
    return std::uniform_int_distribution<int>(lo, hi)(m_random);
}

// A range of one value or less returns lo without using up a byte. Otherwise the bytes are read
// high byte first and reduced by the remainder: pick(0, 100) on the byte 200 gives 200 % 101 = 99.
int ByteChoices::pick(int lo, int hi)
{
    if (hi <= lo)
        return lo;
    // Worked out in 64 bits, because the distance between two ints, plus one, may not fit in an
    // int.
    const std::uint64_t span = std::uint64_t(std::int64_t(hi) - lo) + 1;
    const int width = span <= 0x100 ? 1 : span <= 0x10000 ? 2 : 4;
    std::uint64_t raw = 0;
    // If the bytes run out midway, the value is built from those already read; with none left raw
    // stays 0 and the result is lo.
    for (int i = 0; i < width && m_used < m_size; ++i)
        raw = (raw << 8) | m_data[m_used++];
    return int(std::int64_t(lo) + std::int64_t(raw % span));
}

bool ByteChoices::chance(int percent)
{
    if (exhausted())
        return false;
    // The remainder favours low values slightly: 0..55 come from three byte values each, 56..99
    // from two. So chance(20) is true for 60 of the 256 bytes.
    return int(m_data[m_used++] % 100) < percent;
}

std::string checkWire(const std::vector<std::uint8_t> &sent, bool cutOff)
{
    static const auto levels = levelsAPercentGives();
    for (std::size_t i = 0; i < sent.size(); ++i) {
        const std::uint8_t b = sent[i];
        if (b == 'W' || b == 'l') {
            if (i + 1 == sent.size())
                return cutOff ? std::string() : "a data byte is missing at the end";
            const std::uint8_t data = sent[i + 1];
            if (b == 'W' && data > MaxState)
                return "state byte " + std::to_string(data);
            if (b == 'l' && !levels.count(data))
                return "level byte " + std::to_string(data);
            // Steps over the data byte, so that a level equal to a command letter, such as 80 for
            // 'P', is not read as a command.
            ++i;
        } else if (!isCommand(b)) {
            return "stray byte " + std::to_string(b) + " at " + std::to_string(i);
        }
    }
    return {};
}

Session::Session(Choices &choices, const std::string &folder)
    : rig(folder)
    , m_choices(choices)
{ }

void Session::confirmLater()
{
    // COM2 and 38400 are listed twice to come up more often; the other entries include texts that
    // are no port or speed, and an empty port.
    static const char *ports[] = { "COM2", "COM3", "abc", "", "COM2" };
    static const char *speeds[] = { "38400", "19200", "x", "38400" };
    const std::string port = ports[pick(0, 4)];
    const std::string speed = speeds[pick(0, 3)];
    // The delay counts from the current virtual time, so this works both while planning and from a
    // settings request in the middle of a run.
    rig.pump.userAt(rig.pump.now() + pick(0, 4000), [this, port, speed] {
        // As the dialog's "ОК" does, without the file.
        rig.vars.Port = port.substr(port.rfind("COM", 0) == 0 ? 3 : 0);
        rig.vars.Speed = speed;
        rig.vars.AwaitingSettings = false;
        rig.vars.Searching = false;
    });
}

void Session::script()
{
    auto &line = rig.line;
    auto &controller = line.controller();
    // About three starts in ten draw from the whole byte range, so the controller may hold a state
    // above 7, which checkState() does not accept in the program's own State.
    controller.setState(std::uint8_t(chance(70) ? pick(0, 7) : pick(0, 255)));
    controller.setLevel(std::uint8_t(pick(0, 255)));
    line.setReplyDelay(chance(80) ? pick(0, 8) : pick(0, 40));
    if (chance(20))
        line.refusePort("2");
    if (chance(15))
        line.setControllerPresent(false);
    rig.pump.setTimeLimit(SessionLength);

    // The controller changes its mind now and then, and there is noise on the line.
    for (int i = pick(0, 6); i > 0; --i) {
        const auto mode = sim::ControllerModel::Mode(pick(0, 2));
        rig.pump.at(pick(0, SessionLength), [&controller, mode] { controller.setMode(mode); });
    }
    for (int i = pick(0, 5); i > 0; --i)
        line.arriveAt(pick(0, SessionLength), std::uint8_t(pick(0, 255)));
    if (chance(10))
        rig.pump.at(pick(0, SessionLength), [&line] { line.acceptPort("2"); });
    // The device goes away, and often comes back.
    for (int i = chance(15) ? pick(1, 3) : 0; i > 0; --i) {
        // Losses are drawn independently, so they may overlap, and a return up to 8000 after a
        // loss may fall beyond the end of the session.
        const VirtualPump::Ms gone = pick(2000, SessionLength);
        line.hangUpAt(gone);
        if (chance(70))
            rig.pump.at(gone + pick(0, 8000), [&line] { line.deviceBack(); });
    }

    // This draws its choices when the dialog is requested, not during planning. About 15 requests
    // in 100 go unanswered by it.
    rig.view.onRequestSettings = [this] {
        if (chance(85))
            confirmLater();
    };
    for (int i = pick(0, 3); i > 0; --i)
        confirmLater();

    // The user: switches and the slider only while they are unlocked, as on the window.
    for (int i = pick(0, 40); i > 0; --i) {
        const int what = pick(0, 3);
        const int position = pick(0, 100);
        // The lock is tested when the event fires, because whether the controls are unlocked is
        // not known at planning time.
        rig.pump.userAt(pick(0, SessionLength), [this, what, position] {
            if (!rig.view.unlocked)
                return;
            switch (what) {
            case 0:
                rig.outputs.toggleLed();
                break;
            case 1:
                rig.outputs.toggleMonitor();
                break;
            case 2:
                rig.outputs.toggleKeyboard();
                break;
            default:
                rig.outputs.sliderMoved(position);
                break;
            }
            checkState();
        });
    }
    if (chance(5))
        rig.exitAt(pick(0, SessionLength));
}

// State 5 is binary 101, so led and monitor must be lit and keyboard dark. Lamps are compared only
// after a first ShowOutputs, since before it they hold just their initial values, and not after a
// cut-off, which may fall between a change of State and its display.
void Session::checkState()
{
    if (rig.vars.State > MaxState)
        failure = "State " + std::to_string(rig.vars.State);
    else if (!cutOff && rig.view.count("ShowOutputs") > 0
        && (rig.view.lamps[0] != bool(rig.vars.State & 4)
            || rig.view.lamps[1] != bool(rig.vars.State & 2)
            || rig.view.lamps[2] != bool(rig.vars.State & 1)))
        failure = "lamps differ from State " + std::to_string(rig.vars.State);
}

Session::Outcome Session::run()
{
    script();
    Outcome outcome = rig.run();
    // After the start-up: the idle program, up to the end of the session. A wait that would
    // end after it cuts the session off.
    if (outcome == Outcome::Returned)
        outcome = rig.idleUntil(SessionLength);
    cutOff = outcome == Outcome::TimeLimit;
    checkState();
    // An earlier failure is kept; the wire is examined only when State and lamps raised none.
    if (failure.empty())
        failure = checkLineSessions();
    return outcome;
}

// Each opening of the line is checked on its own: the bytes sent from one "open" call to the
// next. A session may end between a command and its data byte only when the line broke in it
// ("lost") or the time ran out in the last one.
std::string Session::checkLineSessions() const
{
    const auto &calls = rig.line.calls();
    const auto &wire = rig.line.wire();
    for (std::size_t i = 0; i < calls.size(); ++i) {
        if (calls[i].what != "open")
            continue;
        std::size_t next = i + 1;
        bool broke = false;
        for (; next < calls.size() && calls[next].what != "open"; ++next)
            broke = broke || calls[next].what == "lost";
        // wireBefore is the length of the wire log at the moment of the call, so openings at 0 and
        // 5 give the first one entries 0 to 4. The last opening runs to the end of the log.
        const std::size_t end = next < calls.size() ? calls[next].wireBefore : wire.size();
        broke = broke || (next == calls.size() && cutOff);
        std::vector<std::uint8_t> bytes;
        for (std::size_t w = calls[i].wireBefore; w < end; ++w)
            if (wire[w].fromProgram)
                bytes.push_back(wire[w].byte);
        if (auto problem = checkWire(bytes, broke); !problem.empty())
            return problem;
    }
    return {};
}

// The three logs follow one another as blocks, each in its own order; they are not merged by time.
std::string Session::log() const
{
    std::string text;
    for (const auto &w : rig.line.wire())
        text += std::to_string(w.time) + (w.fromProgram ? " tx " : " rx ") + std::to_string(w.byte)
            + "\n";
    for (const auto &c : rig.line.calls())
        text += std::to_string(c.time) + " call " + c.what + "\n";
    for (const auto &c : rig.view.calls())
        text += std::to_string(c.time) + " view " + c.what + "\n";
    return text;
}

} // namespace vorlane::test
