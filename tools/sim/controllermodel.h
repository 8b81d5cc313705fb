#pragma once

#include <cstdint>
#include <vector>

namespace vorlane::sim {

// The light controller as it behaves on its end of the line: "P" gets "p", "R" its state, "3" its
// level; "W" and "l" take the next byte as the new state or level.
class ControllerModel
{
public:
    enum class Mode {
        Answering, // as a working controller does
        Silent, // takes everything, answers nothing
        Wrong, // answers every request with a byte it should not send
    };

    explicit ControllerModel(std::uint8_t state = 0, std::uint8_t level = 0)
        : m_state(state)
        , m_level(level)
    { }

    // One byte from the program; what the controller sends back (nothing, or one byte).
    std::vector<std::uint8_t> receive(std::uint8_t byte);

    // After a restart the controller waits for a command again; state and level are kept.
    void restart() { m_expect = Expect::Command; }

    void setMode(Mode mode) { m_mode = mode; }
    Mode mode() const { return m_mode; }
    void setState(std::uint8_t state) { m_state = state; }
    void setLevel(std::uint8_t level) { m_level = level; }
    std::uint8_t state() const { return m_state; }
    std::uint8_t level() const { return m_level; }

private:
    enum class Expect { Command, StateByte, LevelByte };

    Mode m_mode = Mode::Answering;
    Expect m_expect = Expect::Command;
    std::uint8_t m_state;
    std::uint8_t m_level;
    std::uint8_t m_wrong = 0;
};

} // namespace vorlane::sim
