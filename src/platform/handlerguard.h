#pragma once

#include <QtGlobal>

#include <exception>

namespace vorlane {

// Runs a handler that the event loop called, and logs what it throws instead of letting it
// leave the handler: no failure may unwind through Qt's event delivery. `what` names the
// handler in the log ("a deferred call", "handling the lost line").
template <typename Handler> void runGuarded(const char *what, Handler &&handler) noexcept
{
    try {
        handler();
    } catch (const std::exception &e) {
        qWarning("vorlane: %s failed: %s", what, e.what());
    } catch (...) {
        qWarning("vorlane: %s failed", what);
    }
}

} // namespace vorlane
