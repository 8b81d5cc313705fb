#include "simoptions.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace vorlane::sim {

namespace {

constexpr std::int64_t maxMs = 24LL * 3600 * 1000;

std::string quoted(const std::string &text)
{
    return "'" + text + "'";
}

std::optional<double> parseSeconds(const std::string &text)
{
    double value = 0;
    const char *end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value, std::chars_format::fixed);
    if (text.empty() || ec != std::errc() || ptr != end || !std::isfinite(value) || value <= 0
        || value > maxMs / 1000.0)
        return std::nullopt;
    return value;
}

} // namespace

std::optional<std::int64_t> parseInteger(
    const std::string &text, std::int64_t min, std::int64_t max)
{
    std::int64_t value = 0;
    const char *end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end || value < min || value > max)
        return std::nullopt;
    return value;
}

ParsedOptions parseOptions(const std::vector<std::string> &args)
{
    ParsedOptions result;
    SimOptions &o = result.options;
    bool silent = false;
    bool wrong = false;

    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::optional<std::string> inlineValue;
        if (const auto eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
            inlineValue = name.substr(eq + 1);
            name.resize(eq);
        }

        const auto flag = [&]() {
            if (inlineValue) {
                result.error = name + " takes no value";
                return false;
            }
            return true;
        };
        std::string value;
        const auto takeValue = [&]() {
            if (inlineValue) {
                value = *inlineValue;
                return true;
            }
            if (i + 1 >= args.size()) {
                result.error = name + " needs a value";
                return false;
            }
            value = args[++i];
            return true;
        };
        const auto integer = [&](std::int64_t min, std::int64_t max,
                                 const char *what) -> std::optional<std::int64_t> {
            if (!takeValue())
                return std::nullopt;
            const auto n = parseInteger(value, min, max);
            if (!n)
                result.error = name + ": " + quoted(value) + " is not " + what;
            return n;
        };

        if (name == "--help" || name == "-h") {
            if (!flag())
                return result;
            o.help = true;
        } else if (name == "--state" || name == "--level") {
            const auto n = integer(0, 255, "a number from 0 to 255");
            if (!n)
                return result;
            (name == "--state" ? o.state : o.level) = static_cast<std::uint8_t>(*n);
        } else if (name == "--silent") {
            if (!flag())
                return result;
            silent = true;
        } else if (name == "--wrong") {
            if (!flag())
                return result;
            wrong = true;
        } else if (name == "--delay") {
            const auto n = integer(0, maxMs, "a number of milliseconds from 0 to 86400000");
            if (!n)
                return result;
            o.delayMs = static_cast<int>(*n);
        } else if (name == "--hangup-after-seconds") {
            if (!takeValue())
                return result;
            const auto s = parseSeconds(value);
            if (!s) {
                result.error = name + ": " + quoted(value)
                    + " is not a number of seconds above 0 and up to 86400";
                return result;
            }
            o.hangupAfterMs = std::max<std::int64_t>(1, std::llround(*s * 1000));
        } else if (name == "--hangup-after-bytes") {
            const auto n = integer(
                1, std::numeric_limits<std::int64_t>::max(), "a number of bytes from 1 up");
            if (!n)
                return result;
            o.hangupAfterBytes = static_cast<std::uint64_t>(*n);
        } else if (name == "--come-back-after") {
            const auto n = integer(0, maxMs, "a number of milliseconds from 0 to 86400000");
            if (!n)
                return result;
            o.comeBackAfterMs = static_cast<int>(*n);
        } else if (name == "--silent-after-open") {
            const auto n = integer(0, maxMs, "a number of milliseconds from 0 to 86400000");
            if (!n)
                return result;
            o.silentAfterOpenMs = static_cast<int>(*n);
        } else if (name == "--device" || name == "--link" || name == "--log") {
            if (!takeValue())
                return result;
            if (value.empty()) {
                result.error = name + " needs a path";
                return result;
            }
            (name == "--device" ? o.device : name == "--link" ? o.link : o.logFile) = value;
        } else if (name == "--speed") {
            const auto n = integer(1, std::numeric_limits<int>::max(), "a speed");
            if (!n)
                return result;
            static constexpr int speeds[] = { 9600, 19200, 38400, 57600, 115200 };
            if (std::find(std::begin(speeds), std::end(speeds), *n) == std::end(speeds)) {
                result.error = name + ": " + quoted(value)
                    + " is not one of 9600, 19200, 38400, 57600, 115200";
                return result;
            }
            o.speed = static_cast<int>(*n);
        } else {
            result.error = "unknown option " + quoted(args[i]);
            return result;
        }
    }

    if (silent && wrong) {
        result.error = "--silent and --wrong cannot be used together";
        return result;
    }
    if (silent)
        o.mode = ControllerModel::Mode::Silent;
    if (wrong)
        o.mode = ControllerModel::Mode::Wrong;
    if (!o.link.empty() && o.link == o.device) {
        result.error = "--link must not be the --device path itself";
        return result;
    }
    return result;
}

std::string usageText()
{
    return R"(Usage: vorlane-controller-sim [OPTION]...
Plays the light controller on a new pseudo-terminal (or on a serial device) and prints
"device PATH" for the program's end of the line, again after each come-back.

The controller answers "P" with "p", "R" with its state and "3" with its level, and takes
the byte after "W" as its state and the byte after "l" as its level.

  --state N                 state to start with, 0 to 255 (default 0)
  --level N                 brightness level to start with, 0 to 255 (default 0)
  --silent                  take every byte, answer nothing
  --wrong                   answer every request with a wrong byte
  --delay MS                send each answer MS milliseconds after its request
  --hangup-after-seconds S  hang up once, S seconds after start (fractions allowed)
  --hangup-after-bytes N    hang up once, after the Nth received byte has been answered
  --come-back-after MS      after a hang-up, open a new line MS milliseconds later and
                            carry on with the same state and level
  --silent-after-open MS    answer nothing for MS milliseconds each time a program opens
                            the line (with --device: after start and each come-back)
  --device PATH             play on this serial device instead of a pseudo-terminal
  --speed N                 speed for --device: 9600, 19200, 38400 (default), 57600, 115200
  --link PATH               keep a symbolic link PATH pointing at the current line;
                            removed while the line is down and at the end
  --log FILE                log every byte and event to FILE (default: standard error)
  --help                    show this text

When standard input is not a terminal, each line on it is a command, answered on standard
output with "ok COMMAND" or "error REASON":
  state N, level N, delay MS   set the state, the level, the answer delay
  silent, answer, wrong        change how the controller answers ("answer" also ends
                               a silence after opening)
  hangup, back                 take the line down now, bring it back now
  quit                         end the simulator

Log lines: "<ms since start> ms  <CLOCK_REALTIME ms>  rx|tx <byte> ['<char>']", and the
same time stamps before events (opened, closed, hangup, device PATH, control ...).
Hangup closes both ends of the line: the program's end reads end-of-file and writes fail
with an I/O error. SIGINT and SIGTERM end the simulator with status 0.
Exit status: 0 when ended, 1 when the line cannot be made, 2 for a bad command line.
)";
}

} // namespace vorlane::sim
