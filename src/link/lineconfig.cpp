#include "link/lineconfig.h"

#include <cctype>

namespace vorlane {

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

std::string trimmed(const std::string &text)
{
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

std::optional<long> parseDecimal(const std::string &text, long min, long max)
{
    const std::string t = trimmed(text);
    std::size_t i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
        negative = t[i] == '-';
        ++i;
    }
    if (i == t.size() || t.size() - i > 9)
        return std::nullopt;
    long value = 0;
    for (; i < t.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(t[i])))
            return std::nullopt;
        value = value * 10 + (t[i] - '0');
    }
    if (negative)
        value = -value;
    if (value < min || value > max)
        return std::nullopt;
    return value;
}

} // namespace

std::optional<int> parsePortNumber(const std::string &text)
{
    if (auto v = parseDecimal(text, -32768, 32767))
        return static_cast<int>(*v);
    return std::nullopt;
}

bool isDevicePath(const std::string &text)
{
    return text.size() > 1 && text[0] == '/';
}

std::optional<LineSettings> parseLineSettings(const std::string &text)
{
    std::string fields[4];
    std::size_t count = 0;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = text.find(',', start);
        if (count == 4)
            return std::nullopt;
        fields[count++] = trimmed(text.substr(start, comma - start));
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    if (count != 4)
        return std::nullopt;

    LineSettings s;
    const auto baud = parseDecimal(fields[0], 1, 4000000);
    if (!baud || fields[0].find_first_of("+-") != std::string::npos)
        return std::nullopt;
    s.baudRate = static_cast<int>(*baud);

    if (fields[1].size() != 1)
        return std::nullopt;
    s.parity = static_cast<char>(std::toupper(static_cast<unsigned char>(fields[1][0])));
    if (std::string("NEOMS").find(s.parity) == std::string::npos)
        return std::nullopt;

    const auto data = parseDecimal(fields[2], 5, 8);
    const auto stop = parseDecimal(fields[3], 1, 2);
    if (!data || !stop)
        return std::nullopt;
    s.dataBits = static_cast<int>(*data);
    s.stopBits = static_cast<int>(*stop);
    return s;
}

std::string lineSettingsFor(const std::string &speed)
{
    return speed + ",N,8,1";
}

} // namespace vorlane
