/*
 * Reads once without pausing, then up to eight more times, each after a 5 ms pause, until a byte
 * arrives.
 */
#include "link/reply.h"

#include "link/pause.h"
#include "link/serialline.h"

namespace vorlane {

std::optional<std::uint8_t> awaitReply(SerialLine &line, Pause &pause)
{
    auto byte = line.read();
    for (int waited = 0; !byte && waited < LateReplyMs; waited += LateReplyStepMs) {
        pause(LateReplyStepMs, Pause::Kind::Exchange);
        byte = line.read();
    }
    return byte;
}

} // namespace vorlane
