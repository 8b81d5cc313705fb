#pragma once

#include <string>

namespace vorlane {

// What the controller link asks of the screen. The main window carries it out; the tests record it.
class StatusView
{
public:
    virtual ~StatusView() = default;

    // Tray icon placed with the offline picture; main window hidden.
    virtual void ShowOffline() = 0;
    // Slider and the three switches enabled, online tray picture, port and speed shown.
    virtual void ShowLinkUp(const std::string &port, const std::string &speed) = 0;
    // The lit or unlit lamp of each output.
    virtual void ShowOutputs(bool ledOn, bool keyboardOn, bool monitorOn) = 0;
    // Slider at 100 - percent (clamped to the slider's range) and the percent as text.
    virtual void ShowBrightness(int percent) = 0;
    // The link is gone: offline tray picture, slider and switches locked; the lamps stay.
    virtual void ShowLinkDown() = 0;
    // Open the settings dialog without waiting for it.
    virtual void RequestSettings() = 0;
};

} // namespace vorlane
