/*
 * Converts brightness between controller level and percent, and splits the state byte into output
 * flags, which it also shows.
 */
#include "link/protocol.h"

#include "common/statusview.h"
#include "common/variables.h"

namespace vorlane {

// Level 255 gives 1025 / 10 = 102, so the result can exceed 100.
std::uint8_t levelToPercent(std::uint8_t level)
{
    // round(level / 2.5) == floor((4 * level + 5) / 10) in whole numbers
    return static_cast<std::uint8_t>((4 * unsigned(level) + 5) / 10);
}

std::uint8_t percentToLevel(std::uint8_t percent)
{
    const unsigned fiveTimes = 5 * unsigned(percent);
    unsigned level = fiveTimes / 2;
    // 1 % is 2.5 and stays 2; 3 % is 7.5 and becomes 8.
    if ((fiveTimes % 2) != 0 && (level % 2) != 0)
        ++level; // an exact half goes to the even neighbour
    return static_cast<std::uint8_t>(level > 255 ? 255 : level);
}

void DecodeState(Variables &vars, StatusView &view)
{
    vars.LedOn = (vars.State & Output::Led) != 0;
    vars.KeyboardOn = (vars.State & Output::Keyboard) != 0;
    vars.MonitorOn = (vars.State & Output::Monitor) != 0;
    view.ShowOutputs(vars.LedOn, vars.KeyboardOn, vars.MonitorOn);
}

} // namespace vorlane
