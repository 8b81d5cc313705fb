#pragma once

#include <cstdint>
#include <optional>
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

    // The nth reply (counted from 1) to this request ("P", "R" or "3") is lost: the controller
    // answers the request and the answer never reaches the line. Without a request, the nth
    // reply of any kind. A dropped reply still counts, so the one after it goes out.
    void dropReply(unsigned n, std::optional<std::uint8_t> request = std::nullopt);
    // The reply that the last receive() dropped, if it dropped one.
    std::optional<std::uint8_t> lastDropped() const { return m_lastDropped; }

private:
    struct Drop
    {
        unsigned n;
        std::optional<std::uint8_t> request;
    };
    bool dropsNext(std::uint8_t request);
    // What the mode makes of the right answer.
    std::vector<std::uint8_t> replyTo(std::uint8_t answer);

    enum class Expect { Command, StateByte, LevelByte };

    Mode m_mode = Mode::Answering;
    Expect m_expect = Expect::Command;
    std::uint8_t m_state;
    std::uint8_t m_level;
    std::uint8_t m_wrong = 0;
    std::vector<Drop> m_drops;
    unsigned m_replies = 0; // replies made so far, dropped ones included
    unsigned m_repliesTo[256] = {};
    std::optional<std::uint8_t> m_lastDropped;
};

} // namespace vorlane::sim
