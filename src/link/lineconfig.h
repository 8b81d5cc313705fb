#pragma once

#include <optional>
#include <string>

namespace vorlane {

struct LineSettings
{
    int baudRate = 38400;
    char parity = 'N'; // N, E, O, M or S
    int dataBits = 8; // 5 to 8
    int stopBits = 1; // 1 or 2
};

// "38400,N,8,1": the speed in bits per second, the parity letter, data bits, stop bits.
std::optional<LineSettings> parseLineSettings(const std::string &text);

// The settings text the start-up applies for a speed: the speed followed by ",N,8,1".
std::string lineSettingsFor(const std::string &speed);

} // namespace vorlane
