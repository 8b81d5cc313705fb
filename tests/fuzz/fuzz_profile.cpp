// Settings.ini made of arbitrary bytes: loading it never fails, a save of arbitrary values reads
// back as the file's rules allow, and every line the save has no business with keeps its bytes.
// A file that starts with a byte-order mark is Unicode text: there a second save of the same
// values must change nothing.
//
// Input: the file's bytes, then the port, then the speed, then two bytes giving the lengths of
// the port and the speed (each cut to what is there).
#include "common/variables.h"
#include "scratchfolder.h"
#include "settings/settingsfile.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr std::size_t MaxValueLength = 254;

struct Input
{
    std::string file;
    std::string port;
    std::string speed;
};

Input split(const std::uint8_t *data, std::size_t size)
{
    Input in;
    const char *bytes = reinterpret_cast<const char *>(data);
    if (size < 2) {
        in.file.assign(bytes, size);
        return in;
    }
    const std::size_t rest = size - 2;
    const std::size_t speedLength = std::min<std::size_t>(data[size - 1], rest);
    const std::size_t portLength = std::min<std::size_t>(data[size - 2], rest - speedLength);
    const std::size_t fileLength = rest - speedLength - portLength;
    in.file.assign(bytes, fileLength);
    in.port.assign(bytes + fileLength, portLength);
    in.speed.assign(bytes + fileLength + portLength, speedLength);
    return in;
}

[[noreturn]] void fail(const std::string &what)
{
    std::fprintf(stderr, "fuzz_profile: %s\n", what.c_str());
    std::abort();
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\x1a';
}

bool isLineEnd(char c)
{
    return c == '\r' || c == '\n';
}

// A value as it comes back from the file after a save: line breaks and NULs are blanks, blanks
// around it go, one pair of matching quotes goes, and at most 254 characters remain (253 of a
// quoted value of exactly 254).
std::string expectedReadBack(std::string value)
{
    for (char &c : value)
        if (c == '\r' || c == '\n' || c == '\0')
            c = ' ';
    std::size_t begin = 0;
    std::size_t end = value.size();
    while (begin < end && isBlank(value[begin]))
        ++begin;
    while (end > begin && isBlank(value[end - 1]))
        --end;
    value = value.substr(begin, end - begin);
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'')
        && value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
        if (value.size() == MaxValueLength)
            value.resize(MaxValueLength - 1);
    }
    if (value.size() > MaxValueLength)
        value.resize(MaxValueLength);
    return value;
}

// What a save stores: line breaks and NULs made blanks, nothing else changed.
std::string stored(std::string value)
{
    for (char &c : value)
        if (c == '\r' || c == '\n' || c == '\0')
            c = ' ';
    return value;
}

std::string lower(std::string s)
{
    for (char &c : s)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return s;
}

std::string trimmed(const std::string &s)
{
    std::size_t begin = 0;
    std::size_t end = s.size();
    while (begin < end && isBlank(s[begin]))
        ++begin;
    while (end > begin && isBlank(s[end - 1]))
        --end;
    return s.substr(begin, end - begin);
}

// One line of a file: its text and its ending ("\r\n", "\r", "\n", or on the last line "").
struct FileLine
{
    std::string content;
    std::string ending;
    enum { Blank, Section, Key } kind = Blank;
    std::string name; // lower case, blanks trimmed
    std::size_t nameEnd = 0; // key lines: where the name ends in content
    bool hasValue = false;
    std::size_t afterEquals = 0; // key lines with "=": just after it
    std::size_t valueBegin = 0; // key lines with "=": where the value starts in content
};

std::vector<FileLine> linesOf(const std::string &bytes)
{
    std::vector<FileLine> lines;
    std::size_t begin = 0;
    while (begin < bytes.size()) {
        std::size_t end = begin;
        while (end < bytes.size() && !isLineEnd(bytes[end]))
            ++end;
        FileLine line;
        line.content = bytes.substr(begin, end - begin);
        std::size_t next = end;
        if (next < bytes.size())
            next += (bytes[next] == '\r' && next + 1 < bytes.size() && bytes[next + 1] == '\n') ? 2
                                                                                                : 1;
        line.ending = bytes.substr(end, next - end);
        begin = next;

        const std::string &c = line.content;
        std::size_t first = 0;
        while (first < c.size() && isBlank(c[first]))
            ++first;
        std::size_t last = c.size();
        while (last > first && isBlank(c[last - 1]))
            --last;
        if (first == last) {
            lines.push_back(std::move(line));
            continue;
        }
        if (c[first] == '[') {
            const std::size_t close = c.rfind(']', last - 1);
            if (close != std::string::npos && close > first) {
                line.kind = FileLine::Section;
                line.name = lower(trimmed(c.substr(first + 1, close - first - 1)));
                lines.push_back(std::move(line));
                continue;
            }
        }
        line.kind = FileLine::Key;
        const std::size_t equals = c.find('=', first);
        if (equals == std::string::npos || equals >= last) {
            line.name = lower(c.substr(first, last - first));
            line.nameEnd = last;
        } else {
            line.name = lower(trimmed(c.substr(first, equals - first)));
            line.hasValue = true;
            line.afterEquals = equals + 1;
            line.valueBegin = equals + 1;
            while (line.valueBegin < c.size() && isBlank(c[line.valueBegin]))
                ++line.valueBegin;
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

// The line ending a save uses for the lines it adds: the file's first one.
std::string lineEndingOf(const std::string &bytes)
{
    const std::size_t at = bytes.find_first_of("\r\n");
    if (at == std::string::npos)
        return "\n";
    if (bytes[at] == '\n')
        return "\n";
    return at + 1 < bytes.size() && bytes[at + 1] == '\n' ? "\r\n" : "\r";
}

// The old file's lines, in order, must all be in the new one: the first [Port] section's COM and
// Speed lines with their new value behind the old "key =", every other line byte for byte (the
// last one may have gained a line ending). Anything else in the new file must be one of the lines
// a save adds.
void checkLinesKept(const std::string &before, const std::string &after, const std::string &port,
    const std::string &speed)
{
    const std::vector<FileLine> old = linesOf(before);
    const std::vector<FileLine> now = linesOf(after);

    std::size_t portSection = old.size();
    std::size_t comLine = old.size();
    std::size_t speedLine = old.size();
    for (std::size_t i = 0; i < old.size(); ++i) {
        if (old[i].kind == FileLine::Section) {
            if (portSection != old.size())
                break;
            if (old[i].name == "port")
                portSection = i;
        } else if (old[i].kind == FileLine::Key && portSection != old.size()) {
            if (old[i].name == "com" && comLine == old.size())
                comLine = i;
            if (old[i].name == "speed" && speedLine == old.size())
                speedLine = i;
        }
    }

    // An added line ends as the line before it or with the file's first line end; it must
    // never join an old line end (each line here is split as the reader splits them).
    const std::string eol = lineEndingOf(before);
    std::vector<std::string> addable;
    if (portSection == old.size())
        addable.push_back("[Port]");
    if (comLine == old.size())
        addable.push_back("COM=" + stored(port));
    if (speedLine == old.size())
        addable.push_back("Speed=" + stored(speed));

    std::size_t i = 0;
    for (const FileLine &line : now) {
        const std::string text = line.content + line.ending;
        bool kept = false;
        if (i < old.size()) {
            std::string expected = old[i].content;
            if (i == comLine || i == speedLine) {
                const std::string value = stored(i == comLine ? port : speed);
                const bool ownBlanks = !value.empty() && isBlank(value.front());
                expected = !old[i].hasValue ? expected.substr(0, old[i].nameEnd) + "=" + value
                    : ownBlanks             ? expected.substr(0, old[i].afterEquals) + value
                                            : expected.substr(0, old[i].valueBegin) + value;
            }
            expected += old[i].ending;
            kept = text == expected;
            if (!kept && i + 1 == old.size() && old[i].ending.empty())
                kept = text == expected + eol;
        }
        if (kept) {
            ++i;
            continue;
        }
        bool added = false;
        for (auto it = addable.begin(); it != addable.end() && !added; ++it) {
            if (*it == line.content && !line.ending.empty()) {
                addable.erase(it);
                added = true;
            }
        }
        if (!added)
            fail("line " + std::to_string(i) + " of the old file changed or a stray line appeared");
    }
    if (i != old.size())
        fail("a line of the old file is gone");
}

const fs::path &folder()
{
    return vorlane::fuzz::scratchFolder("vorlane-fuzz-profile", true);
}

std::string readAll(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    folder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const Input in = split(data, size);
    const std::string path = vorlane::settingsFilePath(folder().string());
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(in.file.data(), std::streamsize(in.file.size()));
        if (!out)
            fail("cannot write the input file");
    }

    // In a Unicode file the 254 characters are UTF-16 units, read here as UTF-8.
    const bool unicode = in.file.rfind("\xef\xbb\xbf", 0) == 0 || in.file.rfind("\xff\xfe", 0) == 0
        || in.file.rfind("\xfe\xff", 0) == 0;
    const auto length = [unicode](const std::string &value) {
        if (!unicode)
            return value.size();
        std::size_t units = 0;
        for (const char c : value) {
            const auto byte = static_cast<unsigned char>(c);
            units += (byte & 0xc0) != 0x80 ? (byte >= 0xf0 ? 2 : 1) : 0;
        }
        return units;
    };
    vorlane::Variables vars;
    vorlane::LoadSettings(vars, path);
    if (length(vars.Port) > MaxValueLength || length(vars.Speed) > MaxValueLength)
        fail("a value longer than 254 characters was read");

    vars.Port = in.port;
    vars.Speed = in.speed;
    vorlane::SaveSettings(vars, path);
    const std::string saved = readAll(path);

    vorlane::Variables back;
    vorlane::LoadSettings(back, path);
    {
        // The same save again finds its own lines and changes nothing.
        vorlane::Variables again;
        again.Port = in.port;
        again.Speed = in.speed;
        vorlane::SaveSettings(again, path);
        if (readAll(path) != saved)
            fail("a second save of the same values changed the file");
        if (unicode)
            return 0;
    }
    if (back.Port != expectedReadBack(in.port))
        fail("port read back as \"" + back.Port + "\"");
    if (back.Speed != expectedReadBack(in.speed))
        fail("speed read back as \"" + back.Speed + "\"");

    checkLinesKept(in.file, saved, in.port, in.speed);
    return 0;
}
