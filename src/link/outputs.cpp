#include "link/outputs.h"

#include "common/statusview.h"
#include "common/variables.h"
#include "link/pause.h"
#include "link/protocol.h"
#include "link/reply.h"
#include "link/serialline.h"

#include <algorithm>

namespace vorlane {

namespace {
constexpr int StateByteGapMs = 10; // the controller needs this between "W" and its byte
constexpr int BrightnessReplyMs = 10;
} // namespace

Outputs::Outputs(Variables &vars, SerialLine &line, Pause &pause, StatusView &view)
    : m_vars(vars)
    , m_line(line)
    , m_pause(pause)
    , m_view(view)
{ }

void Outputs::toggleMonitor()
{
    DecodeState(m_vars, m_view);
    toggle(Output::Monitor, m_vars.MonitorOn);
}

void Outputs::toggleKeyboard()
{
    DecodeState(m_vars, m_view);
    toggle(Output::Keyboard, m_vars.KeyboardOn);
}

void Outputs::toggle(std::uint8_t bit, bool on)
{
    // Decoded just before, so this flips exactly that bit and State stays within 0..7.
    m_vars.State = static_cast<std::uint8_t>(on ? m_vars.State - bit : m_vars.State + bit);
    DecodeState(m_vars, m_view);
    writeState();
}

void Outputs::toggleLed()
{
    DecodeState(m_vars, m_view);
    if (m_vars.LedOn) {
        m_vars.State = static_cast<std::uint8_t>(m_vars.State - Output::Led);
    } else {
        m_vars.State = static_cast<std::uint8_t>(m_vars.State + Output::Led);
        // Ask for the stored brightness while the LED is still off, so the slider shows it
        // before the LED comes on. Without an answer the slider keeps its place.
        try {
            m_line.discardInput();
            m_line.send(Command::ReadBrightness);
            m_pause(BrightnessReplyMs, Pause::Kind::Exchange);
            if (const auto level = awaitReply(m_line, m_pause)) {
                m_vars.Brightness = levelToPercent(*level);
                m_view.ShowBrightness(m_vars.Brightness);
            }
        } catch (const LineError &e) {
            lineFailed(e);
        }
    }
    DecodeState(m_vars, m_view);
    writeState();
}

void Outputs::writeState()
{
    try {
        m_line.send(Command::WriteState);
        m_pause(StateByteGapMs, Pause::Kind::Exchange);
        // The state as it is now, after the wait.
        m_line.send(m_vars.State);
    } catch (const LineError &e) {
        lineFailed(e);
    }
}

void Outputs::sliderMoved(int position)
{
    position = std::clamp(position, 0, 100);
    m_vars.Brightness = static_cast<std::uint8_t>(100 - position);
    m_view.ShowBrightness(m_vars.Brightness);
    if (!m_vars.LedOn)
        return; // only recorded; it reaches the controller with the next move once the LED is on
    try {
        m_line.send(Command::SetBrightness);
        m_line.send(percentToLevel(m_vars.Brightness));
    } catch (const LineError &e) {
        lineFailed(e);
    }
}

void Outputs::lineFailed(const std::exception &error)
{
    if (m_onFailure)
        m_onFailure(error.what());
}

} // namespace vorlane
