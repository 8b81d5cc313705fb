#include "settings/profilefile.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace vorlane {

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

char lowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool sameName(const std::string &a, const std::string &b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
        return lowerAscii(x) == lowerAscii(y);
    });
}

enum class LineKind { Other, Section, Key };

// One line of the file as positions into its bytes: [begin, contentEnd) is the text,
// [contentEnd, end) the line ending ("\r\n", "\n" or nothing on the last line).
struct Line
{
    std::size_t begin = 0;
    std::size_t contentEnd = 0;
    std::size_t end = 0;
    LineKind kind = LineKind::Other;
    std::string name; // section or key name, blanks trimmed
    std::size_t valueBegin = 0; // key lines: the value, blanks trimmed
    std::size_t valueEnd = 0;
};

std::size_t skipBlanks(const std::string &s, std::size_t from, std::size_t to)
{
    while (from < to && isBlank(s[from]))
        ++from;
    return from;
}

std::size_t trimBlanksBack(const std::string &s, std::size_t from, std::size_t to)
{
    while (to > from && isBlank(s[to - 1]))
        --to;
    return to;
}

std::string trimmedRange(const std::string &s, std::size_t from, std::size_t to)
{
    from = skipBlanks(s, from, to);
    to = trimBlanksBack(s, from, to);
    return s.substr(from, to - from);
}

Line classify(const std::string &s, std::size_t begin, std::size_t contentEnd, std::size_t end)
{
    Line line;
    line.begin = begin;
    line.contentEnd = contentEnd;
    line.end = end;

    const std::size_t first = skipBlanks(s, begin, contentEnd);
    if (first == contentEnd || s[first] == ';')
        return line;
    if (s[first] == '[') {
        const std::size_t close = s.find(']', first + 1);
        if (close != std::string::npos && close < contentEnd) {
            line.kind = LineKind::Section;
            line.name = trimmedRange(s, first + 1, close);
        }
        return line;
    }
    const std::size_t equals = s.find('=', first);
    if (equals == std::string::npos || equals >= contentEnd)
        return line;
    line.kind = LineKind::Key;
    line.name = trimmedRange(s, first, equals);
    line.valueBegin = skipBlanks(s, equals + 1, contentEnd);
    line.valueEnd = trimBlanksBack(s, line.valueBegin, contentEnd);
    return line;
}

std::vector<Line> splitLines(const std::string &s)
{
    std::vector<Line> lines;
    std::size_t begin = 0;
    while (begin < s.size()) {
        const std::size_t newline = s.find('\n', begin);
        const std::size_t end = newline == std::string::npos ? s.size() : newline + 1;
        std::size_t contentEnd = newline == std::string::npos ? s.size() : newline;
        if (contentEnd > begin && s[contentEnd - 1] == '\r')
            --contentEnd;
        lines.push_back(classify(s, begin, contentEnd, end));
        begin = end;
    }
    return lines;
}

// The line ending the file already uses; a file without one gets the platform's. A lone CR at
// the very end is closed as a CRLF (see lineEndingToClose), so such a file goes on in CRLF.
std::string lineEndingOf(const std::string &s)
{
    const std::size_t newline = s.find('\n');
    if (newline == std::string::npos) {
        if (!s.empty() && s.back() == '\r')
            return "\r\n";
#ifdef _WIN32
        return "\r\n";
#else
        return "\n";
#endif
    }
    return (newline > 0 && s[newline - 1] == '\r') ? "\r\n" : "\n";
}

// What must go in at position end so that the line before it is closed: nothing after "\n",
// "\n" after a lone CR at the end of the file, otherwise a whole line ending.
std::string lineEndingToClose(const std::string &s, std::size_t end, const std::string &eol)
{
    if (end == 0 || s[end - 1] == '\n')
        return {};
    if (s[end - 1] == '\r')
        return "\n";
    return eol;
}

struct Lookup
{
    std::size_t section = std::string::npos; // index of the first matching section line
    std::size_t key = std::string::npos; // index of the first matching key line in it
    std::size_t lastKey = std::string::npos; // index of the last key line in that section
};

// Only the first section of a name counts: its keys are searched, later sections of the same
// name are not.
Lookup find(const std::vector<Line> &lines, const std::string &section, const std::string &key)
{
    Lookup found;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const Line &line = lines[i];
        if (line.kind == LineKind::Section) {
            if (found.section != std::string::npos)
                break;
            if (sameName(line.name, section))
                found.section = i;
        } else if (line.kind == LineKind::Key && found.section != std::string::npos) {
            found.lastKey = i;
            if (found.key == std::string::npos && sameName(line.name, key))
                found.key = i;
        }
    }
    return found;
}

} // namespace

ProfileFile::ProfileFile(std::string bytes)
    : m_bytes(std::move(bytes))
{ }

std::optional<ProfileFile> ProfileFile::read(const std::string &path)
{
    try {
        namespace fs = std::filesystem;
        std::error_code error;
        const fs::file_status status = fs::status(fs::path(path), error);
        if (status.type() == fs::file_type::not_found)
            return ProfileFile();
        // A pipe would block the window for ever, a device could be endless.
        if (error || status.type() != fs::file_type::regular)
            return std::nullopt;
        const std::uintmax_t size = fs::file_size(fs::path(path), error);
        if (error || size > MaxFileSize)
            return std::nullopt;
        std::ifstream in(fs::path(path), std::ios::binary);
        if (!in)
            return std::nullopt;
        // One byte more than the size tells whether the file grew meanwhile.
        std::string bytes(static_cast<std::size_t>(size) + 1, '\0');
        in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (in.bad() || static_cast<std::uintmax_t>(in.gcount()) > size)
            return std::nullopt;
        bytes.resize(static_cast<std::size_t>(in.gcount()));
        return ProfileFile(std::move(bytes));
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<std::string> ProfileFile::value(
    const std::string &section, const std::string &key) const
{
    const std::vector<Line> lines = splitLines(m_bytes);
    const Lookup found = find(lines, section, key);
    if (found.key == std::string::npos)
        return std::nullopt;

    const Line &line = lines[found.key];
    std::string text = m_bytes.substr(line.valueBegin, line.valueEnd - line.valueBegin);
    if (text.size() >= 2 && (text.front() == '"' || text.front() == '\'')
        && text.back() == text.front())
        text = text.substr(1, text.size() - 2);
    if (text.size() > MaxValueLength)
        text.resize(MaxValueLength);
    return text;
}

void ProfileFile::setValue(
    const std::string &section, const std::string &key, const std::string &value)
{
    const std::string cleanSection = singleLine(section);
    const std::string cleanKey = singleLine(key);
    const std::string cleanValue = singleLine(value);

    const std::vector<Line> lines = splitLines(m_bytes);
    const Lookup found = find(lines, cleanSection, cleanKey);
    const std::string eol = lineEndingOf(m_bytes);

    if (found.key != std::string::npos) {
        // Everything before the old value (key spelling, blanks, "=") and the line ending stay.
        const Line &line = lines[found.key];
        m_bytes.replace(line.valueBegin, line.contentEnd - line.valueBegin, cleanValue);
        return;
    }

    const std::string keyLine = cleanKey + "=" + cleanValue + eol;
    if (found.section != std::string::npos) {
        const Line &after
            = lines[found.lastKey != std::string::npos ? found.lastKey : found.section];
        m_bytes.insert(after.end, lineEndingToClose(m_bytes, after.end, eol) + keyLine);
        return;
    }

    m_bytes += lineEndingToClose(m_bytes, m_bytes.size(), eol);
    m_bytes += "[" + cleanSection + "]" + eol + keyLine;
}

std::string ProfileFile::singleLine(std::string text)
{
    std::replace_if(
        text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n' || c == '\0'; }, ' ');
    return text;
}

} // namespace vorlane
