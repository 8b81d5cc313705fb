#pragma once

#include "common/statusview.h"
#include "support/virtualpump.h"

#include <functional>
#include <string>
#include <vector>

namespace vorlane::test {

// A status view that writes down every call with its virtual time, and keeps what a user
// would see: tray picture, lamps, slider percent, whether the controls are unlocked.
class RecordingView : public StatusView
{
public:
    explicit RecordingView(const VirtualPump &pump)
        : m_pump(pump)
    { }

    struct Call
    {
        VirtualPump::Ms time;
        std::string what; // "ShowOffline", "ShowLinkUp 2 38400", "ShowOutputs 1 0 1",
                          // "ShowBrightness 50", "ShowLinkDown", "RequestSettings"
    };

    const std::vector<Call> &calls() const { return m_calls; }
    std::vector<std::string> callNames() const;
    int count(const std::string &prefix) const;

    // What runs when the settings dialog is asked for (the test plays the user there).
    std::function<void()> onRequestSettings;

    bool online = false;
    bool trayPlaced = false;
    bool unlocked = false;
    bool lamps[3] = { false, false, false }; // led, keyboard, monitor
    int percent = -1;

    void ShowOffline() override;
    void ShowLinkUp(const std::string &port, const std::string &speed) override;
    void ShowLinkDown() override;
    void ShowOutputs(bool ledOn, bool keyboardOn, bool monitorOn) override;
    void ShowBrightness(int percent) override;
    void RequestSettings() override;

private:
    void record(std::string what) { m_calls.push_back({ m_pump.now(), std::move(what) }); }

    const VirtualPump &m_pump;
    std::vector<Call> m_calls;
};

} // namespace vorlane::test
