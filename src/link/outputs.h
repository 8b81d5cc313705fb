#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <string>

namespace vorlane {

class Pause;
class SerialLine;
class StatusView;
struct Variables;

// The user's switches and the brightness slider. Each change goes to the controller at once.
// A failing send or a missing reply never ends the program: the lamps still show the new state.
class Outputs
{
public:
    Outputs(Variables &vars, SerialLine &line, Pause &pause, StatusView &view);

    void toggleLed();
    void toggleMonitor();
    void toggleKeyboard();
    // The user moved the slider to position 0 (top, 100 %) .. 100 (bottom, 0 %).
    void sliderMoved(int position);

    // Called with the line's reason when a send fails, after the handler has done what it
    // still can.
    void setLineFailureHandler(std::function<void(const std::string &reason)> handler)
    {
        m_onFailure = std::move(handler);
    }

private:
    void toggle(std::uint8_t bit, bool on);
    void writeState();
    void lineFailed(const std::exception &error);

    Variables &m_vars;
    SerialLine &m_line;
    Pause &m_pause;
    StatusView &m_view;
    std::function<void(const std::string &)> m_onFailure;
};

} // namespace vorlane
