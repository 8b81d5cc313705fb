/*
 * Turns the arguments into SimOptions with the help of a table that gives each option its kind of
 * value, its range and a function to store it. parseOptions() finds the row and the value,
 * convert() checks the value by its kind, and the row's apply function stores it or refuses it
 * with an error text. Rules that involve two options are checked after the last argument, so the
 * order of the options does not matter for them. parseInteger() also serves the simulator's
 * control commands.
 */
#include "simoptions.h"

#include "common/decimal.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace vorlane::sim {

namespace {

// One day is 86400000 ms, which fits an int, so the casts to int in the table lose nothing.
constexpr std::int64_t MaxMs = 24LL * 3600 * 1000;
constexpr const char *Milliseconds = "a number of milliseconds from 0 to 86400000";

std::string quoted(const std::string &text)
{
    return "'" + text + "'";
}

// The whole text must be a plain decimal number above 0 and up to 86400. The fixed format reads no
// exponent: for "1e3" it stops at the "e", ptr is not at the end and the text is refused.
// isfinite() turns away "inf" and "nan", which from_chars accepts.
std::optional<double> parseSeconds(const std::string &text)
{
    double value = 0;
    const char *end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value, std::chars_format::fixed);
    if (text.empty() || ec != std::errc() || ptr != end || !std::isfinite(value) || value <= 0
        || value > MaxMs / 1000.0)
        return std::nullopt;
    return value;
}

// What the options have set so far, with the two modes that exclude each other.
struct Parsing
{
    // Refers to the options inside the result of parseOptions(), so a Parsing must not outlive
    // that result.
    SimOptions &options;
    // Kept apart from the mode in SimOptions, which could hold just the later of the two and would
    // hide that both were given.
    bool silent = false;
    bool wrong = false;
};

enum class Takes {
    Nothing,
    Number, // a whole number from min to max
    Seconds, // seconds with fractions, given to apply in milliseconds
    Path, // a text that must not be empty
    Text, // any text; apply checks it
};

struct Option
{
    const char *name;
    const char *alias; // or null
    Takes takes;
    // The range counts for Takes::Number alone; rows of other kinds leave both ends at 0.
    std::int64_t min;
    std::int64_t max;
    // Ends the sentence "NAME: 'VALUE' is not ...", so it starts with an article.
    const char *what; // what a number must be, for the error
    // Takes the value (the number, or the text for a path); an error text, or empty.
    std::string (*apply)(Parsing &p, std::int64_t number, const std::string &text);
};

// "N" or "C:N": the nth reply of any kind, or the nth reply to request C ("P", "R" or "3").
std::string dropReply(Parsing &p, std::int64_t, const std::string &text)
{
    std::optional<std::uint8_t> request;
    std::string count = text;
    // "R:2" gives request R and count "2"; a plain "3" has no colon and means the third reply of
    // any kind, while "3:1" means the first reply to request 3. "R:" leaves an empty count, which
    // parseInteger() refuses.
    if (text.size() >= 2 && text[1] == ':') {
        if (text[0] != 'P' && text[0] != 'R' && text[0] != '3')
            return "--drop-reply: " + quoted(text) + " names no request (P, R or 3)";
        request = static_cast<std::uint8_t>(text[0]);
        count = text.substr(2);
    }
    // The upper limit is the largest unsigned, so the cast below keeps the value.
    const auto n = parseInteger(count, 1, std::numeric_limits<unsigned>::max());
    if (!n)
        return "--drop-reply: " + quoted(text) + " is not N or C:N with N from 1 up";
    // Repeated options add up here, where the other options keep the last value given.
    p.options.drops.push_back({ static_cast<unsigned>(*n), request });
    return {};
}

std::string speedIsOffered(Parsing &p, std::int64_t n, const std::string &text)
{
    // The usage text and the error below list these speeds too, and speedConstant() in the
    // simulator has to know each of them; a new speed goes into all of these places.
    static constexpr int speeds[] = { 9600, 19200, 38400, 57600, 115200 };
    if (std::find(std::begin(speeds), std::end(speeds), n) == std::end(speeds))
        return "--speed: " + quoted(text) + " is not one of 9600, 19200, 38400, 57600, 115200";
    p.options.speed = static_cast<int>(n);
    return {};
}

const Option Options[] = {
    { "--help", "-h", Takes::Nothing, 0, 0, "",
        [](Parsing &p, std::int64_t, const std::string &) {
            // Parsing goes on after this, so a bad argument later on the line still gives an error
            // instead of the help.
            p.options.help = true;
            return std::string();
        } },
    { "--state", nullptr, Takes::Number, 0, 255, "a number from 0 to 255",
        [](Parsing &p, std::int64_t n, const std::string &) {
            p.options.state = static_cast<std::uint8_t>(n);
            return std::string();
        } },
    { "--level", nullptr, Takes::Number, 0, 255, "a number from 0 to 255",
        [](Parsing &p, std::int64_t n, const std::string &) {
            p.options.level = static_cast<std::uint8_t>(n);
            return std::string();
        } },
    { "--silent", nullptr, Takes::Nothing, 0, 0, "",
        [](Parsing &p, std::int64_t, const std::string &) {
            p.silent = true;
            return std::string();
        } },
    { "--wrong", nullptr, Takes::Nothing, 0, 0, "",
        [](Parsing &p, std::int64_t, const std::string &) {
            p.wrong = true;
            return std::string();
        } },
    { "--delay", nullptr, Takes::Number, 0, MaxMs, Milliseconds,
        [](Parsing &p, std::int64_t n, const std::string &) {
            p.options.delayMs = static_cast<int>(n);
            return std::string();
        } },
    { "--hangup-after-seconds", nullptr, Takes::Seconds, 0, 0,
        "a number of seconds above 0 and up to 86400",
        [](Parsing &p, std::int64_t ms, const std::string &) {
            // convert() has already turned the seconds into milliseconds: 1.5 arrives here as
            // 1500.
            p.options.hangupAfterMs = ms;
            return std::string();
        } },
    { "--hangup-after-bytes", nullptr, Takes::Number, 1, std::numeric_limits<std::int64_t>::max(),
        "a number of bytes from 1 up",
        [](Parsing &p, std::int64_t n, const std::string &) {
            p.options.hangupAfterBytes = static_cast<std::uint64_t>(n);
            return std::string();
        } },
    { "--come-back-after", nullptr, Takes::Number, 0, MaxMs, Milliseconds,
        [](Parsing &p, std::int64_t n, const std::string &) {
            p.options.comeBackAfterMs = static_cast<int>(n);
            return std::string();
        } },
    { "--silent-after-open", nullptr, Takes::Number, 0, MaxMs, Milliseconds,
        [](Parsing &p, std::int64_t n, const std::string &) {
            p.options.silentAfterOpenMs = static_cast<int>(n);
            return std::string();
        } },
    { "--drop-reply", nullptr, Takes::Text, 0, 0, "", dropReply },
    { "--device", nullptr, Takes::Path, 0, 0, "",
        [](Parsing &p, std::int64_t, const std::string &text) {
            p.options.device = text;
            return std::string();
        } },
    { "--link", nullptr, Takes::Path, 0, 0, "",
        [](Parsing &p, std::int64_t, const std::string &text) {
            p.options.link = text;
            return std::string();
        } },
    { "--log", nullptr, Takes::Path, 0, 0, "",
        [](Parsing &p, std::int64_t, const std::string &text) {
            p.options.logFile = text;
            return std::string();
        } },
    { "--speed", nullptr, Takes::Number, 1, std::numeric_limits<int>::max(), "a speed",
        speedIsOffered },
};

const Option *findOption(const std::string &name)
{
    // The alias is tested for null first, because comparing a std::string with a null pointer is
    // undefined.
    for (const Option &option : Options)
        if (name == option.name || (option.alias && name == option.alias))
            return &option;
    return nullptr;
}

// The value of an option as apply takes it; an error text, or empty.
std::string convert(
    const Option &option, const std::string &name, const std::string &value, std::int64_t &number)
{
    // A return of an empty text accepts the value; a break leads to the shared error at the end.
    // The number is written for Number and Seconds alone, so for the other kinds it keeps the 0
    // set by the caller.
    switch (option.takes) {
    case Takes::Nothing:
        return {};
    case Takes::Number:
        if (const auto n = parseInteger(value, option.min, option.max)) {
            number = *n;
            return {};
        }
        break;
    case Takes::Seconds:
        if (const auto s = parseSeconds(value)) {
            // Rounds to the nearest millisecond but not down to nothing: 0.0004 s rounds to 0 and
            // becomes 1 ms, so a time above zero stays above zero.
            number = std::max<std::int64_t>(1, std::llround(*s * 1000));
            return {};
        }
        break;
    case Takes::Path:
        return value.empty() ? name + " needs a path" : std::string();
    case Takes::Text:
        return {};
    }
    return name + ": " + quoted(value) + " is not " + option.what;
}

} // namespace

std::optional<std::int64_t> parseInteger(
    const std::string &text, std::int64_t min, std::int64_t max)
{
    // Nothing around the digits: a blank in an argument is a mistake on the command line.
    if (text.empty() || text != trimmedBlanks(text))
        return std::nullopt;
    return parseDecimal(text, min, max);
}

ParsedOptions parseOptions(const std::vector<std::string> &args)
{
    ParsedOptions result;
    Parsing parsing { result.options };

    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::optional<std::string> inlineValue;
        // Splits at the first "=", so "--link=/tmp/a=b" keeps "/tmp/a=b" as its value. Names
        // without two dashes stay whole, which makes "-h=1" an unknown option.
        if (const auto eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
            inlineValue = name.substr(eq + 1);
            name.resize(eq);
        }
        const Option *option = findOption(name);
        if (!option) {
            result.error = "unknown option " + quoted(args[i]);
            return result;
        }

        std::string value;
        if (option->takes == Takes::Nothing) {
            // An empty value counts as well: "--silent=" is refused because inlineValue is set,
            // though it holds no text.
            if (inlineValue) {
                result.error = name + " takes no value";
                return result;
            }
        } else if (inlineValue) {
            value = *inlineValue;
        } else if (i + 1 < args.size()) {
            // The next argument is taken as it stands, even if it starts with dashes, and i moves
            // past it so that the loop does not read it as an option.
            value = args[++i];
        } else {
            result.error = name + " needs a value";
            return result;
        }

        std::int64_t number = 0;
        result.error = convert(*option, name, value, number);
        if (!result.error.empty())
            return result;
        // Runs only on a value that convert() accepted. On an error the options stored so far stay
        // in the result, so the caller has to look at the error before using them.
        result.error = option->apply(parsing, number, value);
        if (!result.error.empty())
            return result;
    }

    SimOptions &o = result.options;
    if (parsing.silent && parsing.wrong) {
        result.error = "--silent and --wrong cannot be used together";
        return result;
    }
    if (parsing.silent)
        o.mode = ControllerModel::Mode::Silent;
    if (parsing.wrong)
        o.mode = ControllerModel::Mode::Wrong;
    // Compares the two texts, not the files behind them. If the device path is itself a symbolic
    // link, pointLink() would otherwise replace it with a link to its own name.
    if (!o.link.empty() && o.link == o.device) {
        result.error = "--link must not be the --device path itself";
        return result;
    }
    return result;
}

std::string usageText()
{
    // A raw string, printed exactly as it stands here. Ranges, defaults and option names are
    // written out by hand, so a change to the table or to SimOptions needs the same change in this
    // text.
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
  --drop-reply N|C:N        lose the Nth reply (from 1), or the Nth reply to request C
                            (P, R or 3): it is made and never sent; may be repeated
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
