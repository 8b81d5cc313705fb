/*
 * Converts between a speed and the four-field line text, refusing the whole text if one field is
 * bad.
 */
#include "link/lineconfig.h"

#include "common/decimal.h"

#include <cctype>

namespace vorlane {

std::optional<LineSettings> parseLineSettings(const std::string &text)
{
    std::string fields[4];
    std::size_t count = 0;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = text.find(',', start);
        // Tested before storing, so a fifth field never runs past the array: "38400,N,8,1," stops
        // here on its empty last field.
        if (count == 4)
            return std::nullopt;
        // Without a further comma the length is huge, and substr cuts it to the rest.
        fields[count++] = trimmedBlanks(text.substr(start, comma - start));
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    if (count != 4)
        return std::nullopt;

    LineSettings s;
    // parseDecimal takes a sign, so "+38400" needs the second test to be refused.
    const auto baud = parseDecimal(fields[0], 1, 4000000);
    if (!baud || fields[0].find_first_of("+-") != std::string::npos)
        return std::nullopt;
    s.baudRate = static_cast<int>(*baud);

    if (fields[1].size() != 1)
        return std::nullopt;
    // The cast matters because toupper is undefined for negative char values.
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
