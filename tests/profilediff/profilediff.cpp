// Checks our Settings.ini reader and writer against the Windows profile calls as Wine implements
// them. Every case is a file: hand-made ones for the known pitfalls and generated ones. Both sides
// read the same keys from each file and must give the same values; then each side saves [Port]
// COM and Speed into its own copy, and both sides read both copies: every value must agree.
//
// Usage: profilediff WINEPROFILE_EXE WORK_FOLDER
// VORLANE_PROFILEDIFF_FILES sets the number of generated files (2000 by default),
// VORLANE_PROFILEDIFF_SEED the seed (a fixed one by default). Wine runs with the environment it
// is given (WINEPREFIX, WINEDEBUG); its ANSI code page is taken to be 1252.

#include "common/variables.h"
#include "settings/adapterkey.h"
#include "settings/profilefile.h"
#include "settings/settingsfile.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

enum class Encoding { Bytes, Utf8Bom, Utf16LeBom, Utf16BeBom };

const char *encodingName(Encoding e)
{
    switch (e) {
    case Encoding::Bytes:
        return "bytes";
    case Encoding::Utf8Bom:
        return "utf-8 bom";
    case Encoding::Utf16LeBom:
        return "utf-16le bom";
    case Encoding::Utf16BeBom:
        return "utf-16be bom";
    }
    return "?";
}

// Code page 1252 from 0x80 to 0x9f; the five holes map to the C1 controls, as Wine maps them.
const char16_t Cp1252High[32]
    = { 0x20ac, 0x0081, 0x201a, 0x0192, 0x201e, 0x2026, 0x2020, 0x2021, 0x02c6, 0x2030, 0x0160,
          0x2039, 0x0152, 0x008d, 0x017d, 0x008f, 0x0090, 0x2018, 0x2019, 0x201c, 0x201d, 0x2022,
          0x2013, 0x2014, 0x02dc, 0x2122, 0x0161, 0x203a, 0x0153, 0x009d, 0x017e, 0x0178 };

char32_t fromCp1252(unsigned char c)
{
    return (c >= 0x80 && c < 0xa0) ? Cp1252High[c - 0x80] : c;
}

void appendUtf8(std::string &out, char32_t c)
{
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xc0 | (c >> 6));
        out += char(0x80 | (c & 0x3f));
    } else {
        out += char(0xe0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3f));
        out += char(0x80 | (c & 0x3f));
    }
}

std::string cp1252ToUtf8(const std::string &s)
{
    std::string out;
    for (unsigned char c : s)
        appendUtf8(out, fromCp1252(c));
    return out;
}

// Byte sequences that are no UTF-8, as hand-edited "UTF-8" files hold them: stray continuation
// bytes, cut sequences, overlong forms, a surrogate, a value beyond U+10FFFF, bytes that never
// start a sequence; and U+FFFD itself, which is what the Windows side turns them into.
const std::vector<std::string> NotUtf8 = { "\x80", "\xbf", "\xff", "\xfe", "\xc0\x80", "\xc1\xbf",
    "\xc3", "\xe2\x82", "\xf0\x9f\x98", "\xed\xa0\x80", "\xe0\x80\x80", "\xf0\x80\x80\x80",
    "\xf4\x90\x80\x80", "\xf5\x80", "\xf8\x88\x80\x80\x80", "\xef\xbf\xbd" };

// In the text of a case, "\0" and an index stand for that entry of NotUtf8, which only a UTF-8
// file can hold.
std::string notUtf8(std::size_t index)
{
    return std::string(1, '\0') + char(index);
}

std::string cp1252ToUtf8WithRawBytes(const std::string &text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\0' && i + 1 < text.size()) {
            out += NotUtf8.at(static_cast<unsigned char>(text[++i]));
            continue;
        }
        appendUtf8(out, fromCp1252(static_cast<unsigned char>(text[i])));
    }
    return out;
}

// The text of a case is written in code page 1252; the file holds it in its encoding.
std::string encodeFile(const std::string &text, Encoding e)
{
    switch (e) {
    case Encoding::Bytes:
        return text;
    case Encoding::Utf8Bom:
        return "\xef\xbb\xbf" + cp1252ToUtf8WithRawBytes(text);
    case Encoding::Utf16LeBom:
    case Encoding::Utf16BeBom: {
        const bool le = e == Encoding::Utf16LeBom;
        std::string out = le ? "\xff\xfe" : "\xfe\xff";
        for (unsigned char c : text) {
            const char16_t u = char16_t(fromCp1252(c));
            const char lo = char(u & 0xff), hi = char(u >> 8);
            out += le ? lo : hi;
            out += le ? hi : lo;
        }
        return out;
    }
    }
    return text;
}

// What our side reads or writes for a 1252 text of the Windows side: in files with a byte-order
// mark the text is Unicode, which reaches this program in the system's encoding (UTF-8 here);
// files without one are bytes on both sides.
std::string ours(const std::string &windowsText, Encoding e)
{
    return e == Encoding::Bytes ? windowsText : cp1252ToUtf8(windowsText);
}

struct Query
{
    std::string section;
    std::string key;
};

struct Case
{
    std::string name;
    std::string text; // in code page 1252
    Encoding encoding = Encoding::Bytes;
    std::vector<Query> queries;
    std::string port; // what the save writes, in code page 1252
    std::string speed;
};

std::vector<Query> standardQueries()
{
    return { { "Port", "COM" }, { "Port", "Speed" } };
}

// The hand-made cases: the pitfalls seen in files that users edited.
std::vector<Case> tableCases()
{
    std::vector<Case> cases;
    auto add = [&cases](std::string name, std::string text, Encoding e = Encoding::Bytes,
                   std::vector<Query> extra = {}) {
        Case c;
        c.name = std::move(name);
        c.text = std::move(text);
        c.encoding = e;
        c.queries = standardQueries();
        c.queries.insert(c.queries.end(), extra.begin(), extra.end());
        c.port = "7";
        c.speed = "115200";
        cases.push_back(std::move(c));
    };
    add("utf-8 byte-order mark", "[Port]\r\nCOM=3\r\nSpeed=57600\r\n", Encoding::Utf8Bom);
    add("utf-8 byte-order mark, bytes", "\xef\xbb\xbf[Port]\r\nCOM=3\r\n");
    add("second bracket", "[Port]]\r\nCOM=3\r\n[Port]\r\nCOM=4\r\n", Encoding::Bytes,
        { { "Port]", "COM" } });
    add("bracket inside", "[Po]rt]\r\nCOM=3\r\n", Encoding::Bytes, { { "Po]rt", "COM" } });
    add("text after the bracket", "[Port] ; main\r\nCOM=3\r\n");
    add("lone CR", "COM=3\r[Port]\rCOM=4\rSpeed=9600\r");
    add("lone CR inside a value", "[Port]\nCOM=3\r[Other]\nSpeed=1\n");
    add("CR CR LF", "[Port]\r\nCOM=5\r\r\nSpeed=19200\r\r\n");
    add("utf-16le", "[Port]\r\nCOM=3\r\nSpeed=57600\r\n", Encoding::Utf16LeBom);
    add("utf-16be", "[Port]\r\nCOM=3\r\nSpeed=57600\r\n", Encoding::Utf16BeBom);
    add("utf-16le, high characters", "[Port]\r\nCOM=\xe9\x86\r\nSpeed=\x80\r\n",
        Encoding::Utf16LeBom);
    add("utf-8 mark, high characters", "[Port]\r\nCOM=\xe9\r\n", Encoding::Utf8Bom);
    {
        std::string raw = "[Port]\r\nCOM=";
        for (std::size_t i = 0; i < NotUtf8.size(); ++i)
            raw += notUtf8(i) + "x";
        add("utf-8 mark, bytes that are no UTF-8", raw + "\r\nSpeed=9" + notUtf8(6) + "\r\n",
            Encoding::Utf8Bom);
        add("utf-8 mark, a sequence cut off by the end of the file",
            "[Port]\r\nSpeed=1\r\nCOM=3" + notUtf8(8), Encoding::Utf8Bom);
        add("utf-8 mark, long value with bytes that are no UTF-8",
            "[Port]\r\nCOM=" + std::string(250, '7') + notUtf8(14) + "89\r\n", Encoding::Utf8Bom);
    }
    add("empty", "");
    add("no section", "COM=3\r\nSpeed=1\r\n");
    add("open bracket", "[Port\r\nCOM=3\r\n[Port]\r\nCOM=4\r\n", Encoding::Bytes,
        { { "Port", "[Port" } });
    add("key without equals", "[Port]\r\nCOM\r\nSpeed=1\r\n");
    add("long value", "[Port]\r\nCOM=" + std::string(300, '7') + "\r\n");
    add("quotes", "[Port]\r\nCOM=\"3\"\r\nSpeed='1 2'\r\n");
    add("quotes unmatched", "[Port]\r\nCOM=\"3'\r\nSpeed=\"\r\n");
    add("duplicates", "[Port]\r\nCOM=1\r\n[Other]\r\n[port]\r\ncom=2\r\nSpeed=3\r\n");
    add("no line end", "[Port]\r\nCOM=3");
    add("tabs and blanks", " \t[ Port ]\t\r\n\t COM \t= \t3 4\t \r\n");
    add("comment", "[Port]\r\n;COM=9\r\nCOM=3\r\n", Encoding::Bytes, { { "Port", ";COM" } });
    return cases;
}

// Random files from the parts that hand-edited files are made of.
class Generator
{
public:
    explicit Generator(unsigned seed)
        : m_random(seed)
    { }

    Case make(std::size_t index)
    {
        Case c;
        c.name = "generated " + std::to_string(index);
        const int kind = pick(20);
        c.encoding = kind == 0 ? Encoding::Utf8Bom
            : kind == 1        ? Encoding::Utf16LeBom
            : kind == 2        ? Encoding::Utf16BeBom
            : kind == 3        ? Encoding::Utf8Bom
                               : Encoding::Bytes;
        m_rawBytes = c.encoding == Encoding::Utf8Bom;
        const int lines = pick(10);
        for (int i = 0; i < lines; ++i)
            c.text += line() + lineEnd();
        if (pick(3) == 0)
            c.text += line();
        c.queries = standardQueries();
        c.queries.push_back({ "Port", name(Keys) });
        c.queries.push_back({ name(Sections), name(Keys) });
        c.port = writtenValue();
        c.speed = writtenValue();
        return c;
    }

private:
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_random); }

    static inline const std::vector<std::string> Sections
        = { "Port", "port", "PORT", "Other", "Port]", "Ports", "" };
    static inline const std::vector<std::string> Keys
        = { "COM", "com", "Com", "Speed", "SPEED", "speed", "Baud", "COM3", "x" };

    std::string name(const std::vector<std::string> &pool)
    {
        return pool[std::size_t(pick(int(pool.size())))];
    }

    std::string blanks()
    {
        static const char *const kinds[] = { "", "", "", " ", "\t", "  ", " \t " };
        return kinds[pick(7)];
    }

    std::string lineEnd()
    {
        static const char *const kinds[] = { "\r\n", "\r\n", "\n", "\n", "\r", "\r\r\n" };
        return kinds[pick(6)];
    }

    std::string valueText()
    {
        std::string v;
        const int shape = pick(10);
        if (shape == 0)
            return v;
        const int length = shape == 1 ? 250 + pick(20) : pick(8);
        static const std::string plain = "0123456789COMabc/ =;[]";
        bool afterRaw = false;
        for (int i = 0; i < length; ++i) {
            const int k = pick(12);
            // Two sequences side by side could make one that is UTF-8 after all.
            const bool raw = m_rawBytes && k == 11 && !afterRaw;
            afterRaw = raw;
            if (raw)
                v += notUtf8(std::size_t(pick(int(NotUtf8.size()))));
            else if (k == 0)
                v += char(0x80 + pick(0x80));
            else if (k == 1)
                v += "\"'\t"[pick(3)];
            else
                v += plain[std::size_t(pick(int(plain.size())))];
        }
        if (pick(4) == 0) {
            const char quote = pick(2) ? '"' : '\'';
            v = quote + v + (pick(4) ? quote : '"');
        }
        return v;
    }

    std::string line()
    {
        switch (pick(8)) {
        case 0:
        case 1: {
            std::string close = pick(8) ? "]" : (pick(2) ? "]]" : "");
            return blanks() + "[" + blanks() + name(Sections) + blanks() + close
                + (pick(6) ? "" : " ; note");
        }
        case 2:
            return blanks() + ";" + name(Keys) + "=" + valueText();
        case 3:
            return blanks() + name(Keys) + blanks();
        case 4:
            return blanks();
        default:
            return blanks() + name(Keys) + blanks() + "=" + blanks() + valueText() + blanks();
        }
    }

    // A value as the settings dialog could hand it over; no line breaks (the writer replaces
    // them) and no blanks at the ends (the reader trims them, so they cannot come back).
    std::string writtenValue()
    {
        static const std::vector<std::string> values = { "3", "12", "", "/dev/ttyUSB0", "57600",
            "115200", "a b", "\"3\"", "'q'", "x=y", "\xe9t\xe9", "[Port]", ";3", "\x80" };
        if (pick(10) == 0)
            return std::string(260 + pick(10), '5');
        return values[std::size_t(pick(int(values.size())))];
    }

    std::mt19937 m_random;
    bool m_rawBytes = false; // the file is UTF-8: values may hold bytes that are no UTF-8
};

std::string hex(const std::string &s)
{
    if (s.empty())
        return "-";
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : s) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::string unhex(const std::string &s)
{
    std::string out;
    for (std::size_t i = 0; i + 1 < s.size(); i += 2)
        out += char(std::stoi(s.substr(i, 2), nullptr, 16));
    return out;
}

std::string windowsPath(const fs::path &p)
{
    std::string s = "Z:" + fs::absolute(p).string();
    for (char &c : s)
        if (c == '/')
            c = '\\';
    return s;
}

bool writeBytes(const fs::path &p, const std::string &bytes)
{
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    return bool(out);
}

constexpr const char *Absent = "<absent>";

// One batch of calls for the Windows side; the results come back in the same order.
class WineBatch
{
public:
    void read(const fs::path &file, const Query &q)
    {
        m_commands << "R " << hex(windowsPath(file)) << ' ' << hex(q.section) << ' ' << hex(q.key)
                   << ' ' << hex(Absent) << '\n';
    }
    void write(const fs::path &file, const std::string &key, const std::string &value)
    {
        m_commands << "W " << hex(windowsPath(file)) << ' ' << hex("Port") << ' ' << hex(key) << ' '
                   << hex(value) << '\n';
    }

    // Runs the batch; the results of the reads (in code page 1252), "W"s give "1" or "0".
    bool run(const std::string &exe, const fs::path &work, std::vector<std::string> &results)
    {
        const fs::path commands = work / "commands.txt";
        const fs::path output = work / "results.txt";
        if (!writeBytes(commands, m_commands.str()))
            return false;
        m_commands.str({});
        fs::remove(output);
        const std::string command = "wine '" + exe + "' '" + windowsPath(commands) + "' '"
            + windowsPath(output) + "' </dev/null";
        const int status = std::system(command.c_str());
        if (status != 0) {
            std::cerr << "profilediff: " << command << " ended with status " << status << "\n";
            return false;
        }
        std::ifstream in(output, std::ios::binary);
        results.clear();
        for (std::string line; std::getline(in, line);) {
            const std::size_t blank = line.find(' ');
            if (blank == std::string::npos) {
                results.push_back(line);
                continue;
            }
            const std::string bytes = line.substr(blank + 1);
            results.push_back(bytes == "-" ? std::string() : unhex(bytes));
        }
        return true;
    }

private:
    std::ostringstream m_commands;
};

bool hasNamelessHeader(const std::string &text)
{
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t end = text.find_first_of("\r\n", begin);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(begin, end - begin);
        const std::size_t open = line.find_first_not_of(" \t");
        const std::size_t close = line.rfind(']');
        if (open != std::string::npos && line[open] == '[' && close != std::string::npos
            && close > open && line.find_first_not_of(" \t", open + 1) == close)
            return true;
        begin = end + 1;
    }
    return false;
}

std::string ourRead(const fs::path &file, const Query &q)
{
    const std::optional<vorlane::ProfileFile> profile = vorlane::ProfileFile::read(file.string());
    if (!profile)
        return "<unreadable>";
    return profile->value(q.section, q.key).value_or(Absent);
}

std::string printable(const std::string &s)
{
    std::string out;
    for (unsigned char c : s) {
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            out += char(c);
        } else {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\x%02x", c);
            out += buffer;
        }
    }
    return out.size() > 120 ? out.substr(0, 120) + "..." : out;
}

// The adapter key: the link's save (the port it is up on and its USB adapter, key "Adapter" of
// [Port]) into files of several kinds, read back by the Windows calls with every other key of
// [Port] as it was; and the key as the Windows calls write it, read by us. Prints one saved file
// whole. Returns the number of disagreements.
std::size_t adapterRoundTrip(const std::string &exe, const fs::path &work)
{
    struct Start
    {
        const char *name;
        std::string text; // empty: no file
        Encoding encoding;
    };
    const std::vector<Start> starts = {
        { "no file", "", Encoding::Bytes },
        { "port and speed", "[Port]\r\nCOM=5\r\nSpeed=57600\r\n", Encoding::Bytes },
        { "key as typed", "[port]\r\ncom = 5\r\nadapter = 1a86:7523:\r\nSpeed=19200\r\n",
            Encoding::Bytes },
        { "other sections, comment", "[Other]\r\nAdapter=x\r\n[Port]\r\nCOM=5\r\n;c\r\n[Z]\r\n",
            Encoding::Bytes },
        { "utf-16le", "[Port]\r\nCOM=5\r\nSpeed=57600\r\n", Encoding::Utf16LeBom },
        { "lf only, no line end", "[Port]\nCOM=5\nSpeed=57600", Encoding::Bytes },
    };
    struct Save
    {
        std::optional<std::string> port;
        vorlane::AdapterIdentity adapter;
    };
    const std::vector<Save> saves = {
        { std::string("7"), { "1A86", "7523", "" } },
        { std::nullopt, { "0403", "6001", "A9F3K2QX" } },
    };
    const std::vector<Query> keys
        = { { "Port", "COM" }, { "Port", "Speed" }, { "Port", "Adapter" } };

    const fs::path folder = work / "adapter";
    fs::create_directories(folder);
    auto fileOf = [&folder](std::size_t s, std::size_t v, const char *kind) {
        return folder / (std::string(kind) + std::to_string(s) + "-" + std::to_string(v))
            / "Settings.ini";
    };

    // What the Windows calls read in the untouched files; then each side's save.
    WineBatch batch;
    for (std::size_t s = 0; s < starts.size(); ++s) {
        for (std::size_t v = 0; v < saves.size(); ++v) {
            for (const char *kind : { "before", "ours", "wine" }) {
                fs::create_directories(fileOf(s, v, kind).parent_path());
                if (!starts[s].text.empty())
                    writeBytes(fileOf(s, v, kind), encodeFile(starts[s].text, starts[s].encoding));
            }
            for (const Query &q : keys)
                batch.read(fileOf(s, v, "before"), q);
            if (saves[v].port)
                batch.write(fileOf(s, v, "wine"), "COM", *saves[v].port);
            batch.write(fileOf(s, v, "wine"), "Adapter", vorlane::adapterText(saves[v].adapter));
            vorlane::SaveLinkPort(vorlane::SettingsLocation(fileOf(s, v, "ours").string()),
                saves[v].port, saves[v].adapter);
        }
    }
    std::vector<std::string> before;
    if (!batch.run(exe, work, before))
        return 1;
    for (std::size_t s = 0; s < starts.size(); ++s)
        for (std::size_t v = 0; v < saves.size(); ++v)
            for (const Query &q : keys)
                batch.read(fileOf(s, v, "ours"), q);
    std::vector<std::string> after;
    if (!batch.run(exe, work, after))
        return 1;

    std::size_t disagreements = 0;
    auto differ = [&disagreements](const std::string &what, const std::string &expected,
                      const std::string &got) {
        ++disagreements;
        std::cout << "DIFFER adapter key, " << what << ": expected \"" << printable(expected)
                  << "\", got \"" << printable(got) << "\"\n";
    };
    std::size_t at = 0, afterAt = 0;
    for (std::size_t s = 0; s < starts.size(); ++s) {
        for (std::size_t v = 0; v < saves.size(); ++v) {
            const std::string where = std::string(starts[s].name) + ", save " + std::to_string(v);
            std::vector<std::string> was(keys.size());
            for (std::size_t k = 0; k < keys.size(); ++k)
                was[k] = at < before.size() ? before[at++] : "<no result>";
            at += saves[v].port ? 2 : 1; // the Windows side's writes
            // Our save, as the Windows calls read it.
            const std::string text = vorlane::adapterText(saves[v].adapter);
            const std::vector<std::string> expected
                = { saves[v].port ? *saves[v].port : was[0], was[1], text };
            for (std::size_t k = 0; k < keys.size(); ++k) {
                const std::string got = afterAt < after.size() ? after[afterAt++] : "<no result>";
                if (got != expected[k])
                    differ(where + ", our save read by windows, " + keys[k].key, expected[k], got);
            }
            // The Windows side's save, as we read it.
            const auto ours
                = vorlane::LoadAdapter(vorlane::SettingsLocation(fileOf(s, v, "wine").string()));
            if (!ours || *ours != saves[v].adapter)
                differ(where + ", windows save read by us", text,
                    ours ? vorlane::adapterText(*ours) : std::string(Absent));
        }
    }

    const std::size_t first = (1 * saves.size() + 0) * keys.size(); // start 1, save 0
    std::ifstream shown(fileOf(1, 0, "ours"), std::ios::binary);
    const std::string saved((std::istreambuf_iterator<char>(shown)), {});
    std::cout << "profilediff: adapter key: " << starts.size() * saves.size() << " saves each way, "
              << disagreements << " disagreements; our save of \"" << starts[1].name
              << "\" (COM 7, adapter 1A86:7523:), as the Windows calls read it: COM="
              << after[first] << " Speed=" << after[first + 1] << " Adapter=" << after[first + 2]
              << "\n"
              << saved << (saved.empty() || saved.back() == '\n' ? "" : "\n");
    return disagreements;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::cerr << "usage: profilediff WINEPROFILE_EXE WORK_FOLDER\n";
        return 2;
    }
    const std::string exe = argv[1];
    const fs::path work = fs::absolute(argv[2]);
    fs::create_directories(work);

    const char *countText = std::getenv("VORLANE_PROFILEDIFF_FILES");
    const char *seedText = std::getenv("VORLANE_PROFILEDIFF_SEED");
    const std::size_t count = countText ? std::strtoul(countText, nullptr, 10) : 2000;
    const unsigned seed = seedText ? unsigned(std::strtoul(seedText, nullptr, 10)) : 20261222u;

    std::vector<Case> cases = tableCases();
    const std::size_t tableCount = cases.size();
    Generator generator(seed);
    for (std::size_t i = 0; i < count; ++i)
        cases.push_back(generator.make(i));

    // Our saves each get a folder of their own: a save looks through its folder for the
    // leftovers of killed saves, which in one folder of thousands of files costs seconds.
    auto fileOf = [&work](std::size_t i, const char *kind) {
        if (std::string(kind) == "ours")
            return work / "ours" / std::to_string(i) / "Settings.ini";
        return work / (std::string(kind) + std::to_string(i) + ".ini");
    };

    // Each case three times: one to read, one for each side to save into.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const std::string bytes = encodeFile(cases[i].text, cases[i].encoding);
        fs::create_directories(fileOf(i, "ours").parent_path());
        if (!writeBytes(fileOf(i, "read"), bytes) || !writeBytes(fileOf(i, "wine"), bytes)
            || !writeBytes(fileOf(i, "ours"), bytes)) {
            std::cerr << "profilediff: cannot write the cases into " << work << "\n";
            return 2;
        }
    }

    std::size_t disagreements = 0;
    std::size_t shown = 0;
    std::vector<bool> caseFailed(cases.size(), false);
    auto disagree = [&](std::size_t i, const std::string &what, const std::string &wine,
                        const std::string &our) {
        ++disagreements;
        caseFailed[i] = true;
        if (shown++ < 25 || i < tableCount)
            std::cout << "DIFFER " << cases[i].name << " (" << encodingName(cases[i].encoding)
                      << ") " << what << ": windows \"" << printable(wine) << "\", ours \""
                      << printable(our) << "\"\n    file \"" << printable(cases[i].text) << "\"\n";
    };

    // Reads of the untouched files, and the Windows side's save.
    WineBatch batch;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        for (const Query &q : cases[i].queries)
            batch.read(fileOf(i, "read"), q);
        batch.write(fileOf(i, "wine"), "COM", cases[i].port);
        batch.write(fileOf(i, "wine"), "Speed", cases[i].speed);
    }
    std::vector<std::string> results;
    if (!batch.run(exe, work, results)) {
        std::cerr << "profilediff: the Windows side did not run\n";
        return 2;
    }
    std::size_t at = 0;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case &c = cases[i];
        for (const Query &q : c.queries) {
            const std::string wine = at < results.size() ? results[at] : "<no result>";
            ++at;
            const std::string expected = wine == Absent ? wine : ours(wine, c.encoding);
            const std::string our = ourRead(fileOf(i, "read"), q);
            if (our != expected)
                disagree(i, "read [" + q.section + "] " + q.key, expected, our);
        }
        at += 2; // the two saves
    }

    // Our save; then both sides read both saved files.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        vorlane::Variables vars;
        vars.Port = ours(cases[i].port, cases[i].encoding);
        vars.Speed = ours(cases[i].speed, cases[i].encoding);
        vorlane::SaveSettings(vars, fileOf(i, "ours").string());
    }
    for (std::size_t i = 0; i < cases.size(); ++i)
        for (const char *kind : { "wine", "ours" })
            for (const Query &q : cases[i].queries)
                batch.read(fileOf(i, kind), q);
    if (!batch.run(exe, work, results)) {
        std::cerr << "profilediff: the Windows side did not run\n";
        return 2;
    }
    at = 0;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case &c = cases[i];
        std::vector<std::string> windowsSaw;
        for (const char *kind : { "wine", "ours" }) {
            for (const Query &q : c.queries) {
                const std::string wine = at < results.size() ? results[at] : "<no result>";
                ++at;
                const std::string expected = wine == Absent ? wine : ours(wine, c.encoding);
                const std::string our = ourRead(fileOf(i, kind), q);
                const std::string what
                    = std::string("after the ") + kind + " save, read [" + q.section + "] " + q.key;
                if (our != expected)
                    disagree(i, what, expected, our);
                windowsSaw.push_back(expected);
            }
        }
        // Each save must leave the same values behind, whichever side made it. Not so in a file
        // with a section header of an empty name ("[ ]"): the Windows side rewrites the whole
        // file and leaves such a header out, so that its keys join the section before it.
        const std::size_t n = c.queries.size();
        for (std::size_t k = 0; k < n && !hasNamelessHeader(c.text); ++k)
            if (windowsSaw[k] != windowsSaw[n + k])
                disagree(i,
                    "saved files differ at [" + c.queries[k].section + "] " + c.queries[k].key
                        + " (windows save vs ours, read by windows)",
                    windowsSaw[k], windowsSaw[n + k]);
    }

    disagreements += adapterRoundTrip(exe, work);

    std::size_t failedFiles = 0, failedTable = 0;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        failedFiles += caseFailed[i];
        failedTable += caseFailed[i] && i < tableCount;
    }
    std::cout << "profilediff: " << cases.size() << " files (" << tableCount << " hand-made, "
              << count << " generated, seed " << seed << "): " << failedFiles << " files disagree ("
              << failedTable << " hand-made), " << disagreements << " disagreements in all\n";
    return disagreements == 0 ? 0 : 1;
}
