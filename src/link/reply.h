#pragma once

#include <cstdint>
#include <optional>

namespace vorlane {

class Pause;
class SerialLine;

// How much longer a reply is waited for when nothing has come by the end of its wait. USB
// serial adapters hold received bytes for up to 16 ms before they pass them on, so a controller
// behind one answers after the 10 ms that the brightness read and the short ping wait.
inline constexpr int LateReplyMs = 40;
// The steps of that longer wait: the line is looked at this often.
inline constexpr int LateReplyStepMs = 5;

// The reply to a request whose own wait is over: the byte that has arrived, else the first
// byte to arrive within LateReplyMs more, else nothing. The longer wait holds back clicks and
// keys like the exchange's own wait, so no other exchange cuts in. A controller that answers
// in time sees nothing of it.
std::optional<std::uint8_t> awaitReply(SerialLine &line, Pause &pause);

} // namespace vorlane
