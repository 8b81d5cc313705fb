/*
 * Plans user actions on the virtual clock and answers questions about a run from the logs that the
 * line and the view keep. The queries only read, so they can be used at any point of a run.
 */
#include "support/startuprig.h"

#include "settings/confirmation.h"

namespace vorlane::test {

void StartupRig::confirmAt(VirtualPump::Ms t, std::string portBox, std::string speedBox)
{
    // As the program wires it: the dialog's confirmation is told to the start-up.
    pump.userAt(t, [this, portBox, speedBox] {
        // The start-up is told only after ConfirmSettings() has returned.
        ConfirmSettings(vars, portBox, speedBox, settingsPath);
        startup.settingsConfirmed();
    });
}

void StartupRig::exitAt(VirtualPump::Ms t)
{
    pump.userAt(t, [this] {
        // The line must be closed first: endProgram() throws, so nothing after it would run.
        line.close();
        program.endProgram();
    });
}

std::vector<VirtualPump::Ms> StartupRig::sendTimes(std::uint8_t byte) const
{
    std::vector<VirtualPump::Ms> times;
    for (const auto &w : line.wire())
        if (w.fromProgram && w.byte == byte)
            times.push_back(w.time);
    return times;
}

VirtualPump::Ms StartupRig::callTime(const std::string &what) const
{
    for (const auto &c : line.calls())
        if (c.what == what)
            return c.time;
    return -1;
}

VirtualPump::Ms StartupRig::viewCallTime(const std::string &what, VirtualPump::Ms from) const
{
    for (const auto &c : view.calls())
        if (c.what == what && c.time >= from)
            return c.time;
    return -1;
}

// Failed openings count too, because the line logs "open" before it decides the outcome.
std::vector<VirtualPump::Ms> StartupRig::openTimes(VirtualPump::Ms from) const
{
    std::vector<VirtualPump::Ms> times;
    for (const auto &c : line.calls())
        if (c.what == "open" && c.time >= from)
            times.push_back(c.time);
    return times;
}

// The end is excluded, so adjoining windows such as [0, 100) and [100, 200) never count a byte
// twice.
std::vector<std::uint8_t> StartupRig::sentBetween(VirtualPump::Ms from, VirtualPump::Ms to) const
{
    std::vector<std::uint8_t> bytes;
    for (const auto &w : line.wire())
        if (w.fromProgram && w.time >= from && w.time < to)
            bytes.push_back(w.byte);
    return bytes;
}

} // namespace vorlane::test
