#include "settings/profilefile.h"

#include "settings/systemtext.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace vorlane {

namespace {

// What the Windows calls skip around lines, names and values; ^Z ends old DOS files.
bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\x1a';
}

bool isLineEnd(char c)
{
    return c == '\r' || c == '\n';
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

enum class LineKind { Blank, Section, Key };

// One line of the text as positions into it: [begin, contentEnd) is the text, [contentEnd, end)
// its line ending (CRLF, CR, LF, or nothing on the last line). Further CRs and LFs after the
// ending make blank lines of their own.
struct Line
{
    std::size_t begin = 0;
    std::size_t contentEnd = 0;
    std::size_t end = 0;
    LineKind kind = LineKind::Blank;
    std::string name; // section or key name, blanks trimmed
    std::size_t nameEnd = 0; // key lines: where the trimmed name ends
    bool hasValue = false; // key lines: there is an "="
    std::size_t afterEquals = 0; // key lines with "=": just after it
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
    const std::size_t last = trimBlanksBack(s, first, contentEnd);
    if (first == last)
        return line;
    if (s[first] == '[') {
        const std::size_t close = s.rfind(']', last - 1);
        if (close != std::string::npos && close > first) {
            line.kind = LineKind::Section;
            line.name = trimmedRange(s, first + 1, close);
            return line;
        }
        // Without its "]" the line is a key like any other.
    }
    line.kind = LineKind::Key;
    const std::size_t equals = s.find('=', first);
    if (equals == std::string::npos || equals >= last) {
        line.nameEnd = last;
        line.name = s.substr(first, last - first);
        return line;
    }
    line.nameEnd = trimBlanksBack(s, first, equals);
    line.name = s.substr(first, line.nameEnd - first);
    line.hasValue = true;
    line.afterEquals = equals + 1;
    // A value of blanks only begins at the end of the line, so that replacing it keeps them.
    line.valueBegin = skipBlanks(s, equals + 1, contentEnd);
    line.valueEnd = std::max(last, line.valueBegin);
    return line;
}

std::vector<Line> splitLines(const std::string &s)
{
    std::vector<Line> lines;
    std::size_t begin = 0;
    while (begin < s.size()) {
        std::size_t contentEnd = begin;
        while (contentEnd < s.size() && !isLineEnd(s[contentEnd]))
            ++contentEnd;
        std::size_t end = contentEnd;
        if (end < s.size())
            end += (s[end] == '\r' && end + 1 < s.size() && s[end + 1] == '\n') ? 2 : 1;
        lines.push_back(classify(s, begin, contentEnd, end));
        begin = end;
    }
    return lines;
}

// The line ending the text already uses; a text without one gets the platform's.
std::string lineEndingOf(const std::string &s)
{
    const auto at = std::find_if(s.begin(), s.end(), isLineEnd);
    if (at == s.end()) {
#ifdef _WIN32
        return "\r\n";
#else
        return "\n";
#endif
    }
    if (*at == '\r')
        return (at + 1 != s.end() && at[1] == '\n') ? "\r\n" : "\r";
    return "\n";
}

struct Lookup
{
    std::size_t section = std::string::npos; // index of the first matching section line
    std::size_t key = std::string::npos; // index of the first matching key line in it
    std::size_t lastKey = std::string::npos; // index of the last key line in that section
    bool sectionFound = false; // the empty name also matches the keys before any section
};

// Only the first section of a name counts: its keys are searched, later sections of the same
// name are not.
Lookup find(const std::vector<Line> &lines, const std::string &section, const std::string &key)
{
    Lookup found;
    found.sectionFound = section.empty();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const Line &line = lines[i];
        if (line.kind == LineKind::Section) {
            if (found.sectionFound)
                break;
            if (sameName(line.name, section)) {
                found.section = i;
                found.sectionFound = true;
            }
        } else if (line.kind == LineKind::Key && found.sectionFound) {
            // A new key goes after the last real one, before any closing comment.
            if (line.name.front() != ';')
                found.lastKey = i;
            if (found.key == std::string::npos && sameName(line.name, key))
                found.key = i;
        }
    }
    return found;
}

// How many bytes of text make up its first `units` characters: bytes in a file of bytes,
// UTF-16 units in a Unicode file (where a pair that does not fit whole is left out).
std::size_t prefixLength(const std::string &text, std::size_t units, bool unicode)
{
    if (!unicode)
        return std::min(units, text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        const unsigned char lead = static_cast<unsigned char>(text[at]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : 4;
        const std::size_t cost = length == 4 ? 2 : 1;
        if (cost > units || at + length > text.size())
            break;
        units -= cost;
        at += length;
    }
    return at;
}

std::size_t unitCount(const std::string &text, bool unicode)
{
    return unicode ? utf16FromUtf8(text).size() : text.size();
}

std::string withoutMark(const std::string &bytes, std::size_t markLength)
{
    return bytes.substr(markLength);
}

} // namespace

ProfileFile::ProfileFile(const std::string &bytes)
{
    const auto startsWith = [&bytes](const char *mark, std::size_t n) {
        return bytes.size() >= n && bytes.compare(0, n, mark, n) == 0;
    };
    if (startsWith("\xef\xbb\xbf", 3)) {
        m_encoding = Encoding::Utf8;
        m_text = withoutMark(bytes, 3);
    } else if (startsWith("\xff\xfe", 2) || startsWith("\xfe\xff", 2)) {
        const bool little = bytes[0] == '\xff';
        m_encoding = little ? Encoding::Utf16LittleEndian : Encoding::Utf16BigEndian;
        const std::size_t units = (bytes.size() - 2) / 2;
        std::u16string wide(units, u'\0');
        for (std::size_t i = 0; i < units; ++i) {
            const auto a = static_cast<unsigned char>(bytes[2 + 2 * i]);
            const auto b = static_cast<unsigned char>(bytes[3 + 2 * i]);
            wide[i] = little ? char16_t(a | (b << 8)) : char16_t((a << 8) | b);
        }
        m_text = utf8FromUtf16(wide);
        if ((bytes.size() - 2) % 2 != 0)
            m_oddByte = bytes.substr(bytes.size() - 1);
    } else {
        m_text = bytes;
    }
}

std::string ProfileFile::bytes() const
{
    switch (m_encoding) {
    case Encoding::Bytes:
        return m_text;
    case Encoding::Utf8:
        return "\xef\xbb\xbf" + m_text;
    case Encoding::Utf16LittleEndian:
    case Encoding::Utf16BigEndian: {
        const bool little = m_encoding == Encoding::Utf16LittleEndian;
        const std::u16string wide = utf16FromUtf8(m_text);
        std::string out = little ? "\xff\xfe" : "\xfe\xff";
        out.reserve(2 + 2 * wide.size() + 1);
        for (const char16_t u : wide) {
            const char low = static_cast<char>(u & 0xff);
            const char high = static_cast<char>(u >> 8);
            out += little ? low : high;
            out += little ? high : low;
        }
        return out + m_oddByte;
    }
    }
    return m_text;
}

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
    const bool unicode = m_encoding != Encoding::Bytes;
    const std::string wantedSection = unicode ? unicodeFromSystem(section) : section;
    const std::string wantedKey = unicode ? unicodeFromSystem(key) : key;
    const std::vector<Line> lines = splitLines(m_text);
    const Lookup found = find(lines, wantedSection, wantedKey);
    if (found.key == std::string::npos || !lines[found.key].hasValue)
        return std::nullopt;

    const Line &line = lines[found.key];
    // In a UTF-8 file, what is no UTF-8 is U+FFFD from here on, counted as the Windows calls
    // count it; a UTF-16 file's text is whole already.
    std::string text = m_encoding == Encoding::Utf8
        ? utf8FromUtf16(utf16FromUtf8File(m_text, line.valueBegin, line.valueEnd))
        : m_text.substr(line.valueBegin, line.valueEnd - line.valueBegin);
    // The Windows calls copy the value after an opening quote into their 255-character buffer
    // and then drop its last character when the closing quote was within reach: so a quoted
    // value of exactly 254 characters loses its last one.
    const bool quoted = text.size() >= 2 && (text.front() == '"' || text.front() == '\'')
        && text.back() == text.front();
    if (quoted) {
        text.erase(0, 1);
        const std::size_t units = unitCount(text, unicode);
        text.resize(prefixLength(text, MaxValueLength, unicode));
        if (units <= MaxValueLength + 1)
            text.resize(prefixLength(text, std::min(units, MaxValueLength) - 1, unicode));
    } else {
        text.resize(prefixLength(text, MaxValueLength, unicode));
    }
    return unicode ? systemFromUnicode(text) : text;
}

void ProfileFile::setValue(
    const std::string &section, const std::string &key, const std::string &value)
{
    const bool unicode = m_encoding != Encoding::Bytes;
    const auto inFile = [unicode](const std::string &text) {
        const std::string clean = singleLine(text);
        return unicode ? unicodeFromSystem(clean) : clean;
    };
    const std::string cleanSection = inFile(section);
    const std::string cleanKey = inFile(key);
    const std::string cleanValue = inFile(value);

    const std::vector<Line> lines = splitLines(m_text);
    const Lookup found = find(lines, cleanSection, cleanKey);
    const std::string eol = lineEndingOf(m_text);

    if (found.key != std::string::npos) {
        // Everything before the old value (key spelling, blanks, "=") and the line ending stay;
        // a key without "=" gets one. A value that starts with blanks brings its own, so that
        // saving it again changes nothing.
        const Line &line = lines[found.key];
        const bool ownBlanks = !cleanValue.empty() && isBlank(cleanValue.front());
        const std::size_t from = ownBlanks ? line.afterEquals : line.valueBegin;
        if (line.hasValue)
            m_text.replace(from, line.contentEnd - from, cleanValue);
        else
            m_text.replace(line.nameEnd, line.contentEnd - line.nameEnd, "=" + cleanValue);
        return;
    }

    const std::string keyLine = cleanKey + "=" + cleanValue;
    const std::size_t after = found.lastKey != std::string::npos ? found.lastKey : found.section;
    if (after != std::string::npos) {
        // The new line ends as the one before it, so that in a file of mixed line ends it cannot
        // join with what follows (a CR of its own before an old LF).
        const Line &line = lines[after];
        const std::string ending = m_text.substr(line.contentEnd, line.end - line.contentEnd);
        m_text.insert(line.end, ending.empty() ? eol + keyLine + eol : keyLine + ending);
        return;
    }

    if (!m_text.empty() && !isLineEnd(m_text.back()))
        m_text += eol;
    if (cleanSection.empty() && found.sectionFound)
        m_text.insert(0, keyLine + eol); // the nameless section at the top, without keys yet
    else
        m_text += "[" + cleanSection + "]" + eol + keyLine + eol;
}

std::string ProfileFile::singleLine(std::string text)
{
    std::replace_if(
        text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n' || c == '\0'; }, ' ');
    return text;
}

} // namespace vorlane
