#pragma once

#include <optional>
#include <string>

namespace vorlane {

// The Port setting, worked out once from its text: a port number (1 and up), an absolute device
// path ("/dev/ttyUSB0", which names a device directly on systems that have such paths), or text
// that names no port, which the line refuses. The text stays as the settings hold it, in the
// system's 8-bit encoding; the windows, the messages and the serial lines ask this value what it
// is rather than looking at the text again.
class PortSetting
{
public:
    enum class Kind { Number, DevicePath, NoPort };

    explicit PortSetting(std::string text);

    const std::string &text() const { return m_text; }
    Kind kind() const { return m_kind; }
    bool isDevicePath() const { return m_kind == Kind::DevicePath; }
    // The port number, for Kind::Number.
    std::optional<int> number() const { return m_number; }
    // The port as the windows show it: "COM" and the text, or a device path alone.
    std::string shown() const;

private:
    std::string m_text;
    Kind m_kind;
    std::optional<int> m_number;
};

// Port text as a number: optional blanks, an optional sign and decimal digits that fit in a
// signed 16-bit integer. Anything else is no number.
std::optional<int> parsePortNumber(const std::string &text);

} // namespace vorlane
