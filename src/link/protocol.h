#pragma once

#include <cstdint>

namespace vorlane {

class SerialLine;
class StatusView;
struct Variables;

// The controller's one-byte commands and replies.
namespace Command {
constexpr std::uint8_t Ping = 'P'; // answered with PingReply
constexpr std::uint8_t PingReply = 'p';
constexpr std::uint8_t ReadState = 'R'; // answered with the state, 0 to 7
constexpr std::uint8_t ReadBrightness = '3'; // answered with the level, 0 to 250
constexpr std::uint8_t WriteState = 'W'; // then, 10 ms later, the state byte
constexpr std::uint8_t SetBrightness = 'l'; // then at once the level byte
} // namespace Command

// Output bits of the state byte.
namespace Output {
constexpr std::uint8_t Led = 4;
constexpr std::uint8_t Keyboard = 2;
constexpr std::uint8_t Monitor = 1;
} // namespace Output

constexpr std::uint8_t MaxState = 7;

// The controller keeps the brightness as a level 0..250, 2.5 levels a percent.
// Level to percent rounds to the nearest (a level / 2.5 never ends in exactly one half);
// levels above 251 give 101 and 102.
std::uint8_t levelToPercent(std::uint8_t level);
// Percent to level rounds to the nearest, an exact half to the even neighbour.
std::uint8_t percentToLevel(std::uint8_t percent);

// Sets LedOn, KeyboardOn and MonitorOn from State and shows the lamps.
void DecodeState(Variables &vars, StatusView &view);

} // namespace vorlane
