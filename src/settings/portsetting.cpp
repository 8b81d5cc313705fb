/*
 * Sorts port text once, at construction, into device path, number or neither, and keeps the text
 * unchanged beside the result.
 */
#include "settings/portsetting.h"

#include "common/decimal.h"

#include <utility>

namespace vorlane {

PortSetting::PortSetting(std::string text)
    : m_text(std::move(text))
    , m_kind(Kind::NoPort)
{
    // A lone "/" is no path, and "0" or "-5" parses but stays NoPort without a number.
    if (m_text.size() > 1 && m_text[0] == '/') {
        m_kind = Kind::DevicePath;
    } else if (const auto number = parsePortNumber(m_text); number && *number >= 1) {
        m_kind = Kind::Number;
        m_number = number;
    }
}

std::string PortSetting::shown() const
{
    return isDevicePath() ? m_text : "COM" + m_text;
}

std::optional<int> parsePortNumber(const std::string &text)
{
    if (auto v = parseDecimal(text, -32768, 32767))
        return static_cast<int>(*v);
    return std::nullopt;
}

} // namespace vorlane
