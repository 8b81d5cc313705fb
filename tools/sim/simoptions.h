#pragma once

#include "controllermodel.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vorlane::sim {

// What the command line asks of the simulator.
struct SimOptions
{
    std::uint8_t state = 0;
    std::uint8_t level = 0;
    ControllerModel::Mode mode = ControllerModel::Mode::Answering;
    int delayMs = 0;
    std::optional<std::int64_t> hangupAfterMs; // from --hangup-after-seconds
    std::optional<std::uint64_t> hangupAfterBytes;
    std::optional<int> comeBackAfterMs;
    int silentAfterOpenMs = 0;
    struct Drop
    {
        unsigned n; // counted from 1
        std::optional<std::uint8_t> request; // none: the nth reply of any kind
    };
    std::vector<Drop> drops; // from --drop-reply
    std::string device; // empty: a new pseudo-terminal
    int speed = 38400; // only for --device
    std::string link;
    std::string logFile; // empty: standard error
    bool help = false;
};

struct ParsedOptions
{
    SimOptions options;
    std::string error; // empty when the command line is good
};

// Reads the arguments after the program name. The first bad argument gives a one-line error.
ParsedOptions parseOptions(const std::vector<std::string> &args);

std::string usageText();

// A whole decimal number from min to max, nothing else around it.
std::optional<std::int64_t> parseInteger(
    const std::string &text, std::int64_t min, std::int64_t max);

} // namespace vorlane::sim
