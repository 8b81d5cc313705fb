#pragma once

#include "link/outputs.h"
#include "support/startuprig.h"
#include "support/virtualpump.h"

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace vorlane::test {

// Where a random session takes its decisions from: a seeded generator or a fuzzer's bytes.
class Choices
{
public:
    virtual ~Choices() = default;

    // A whole number from lo to hi, both included.
    virtual int pick(int lo, int hi) = 0;
    // True in about percent cases out of a hundred.
    virtual bool chance(int percent) = 0;
};

class SeededChoices : public Choices
{
public:
    explicit SeededChoices(std::uint32_t seed)
        : m_random(seed)
    { }

    int pick(int lo, int hi) override;
    bool chance(int percent) override { return pick(1, 100) <= percent; }

private:
    std::mt19937 m_random;
};

// Decisions read from a byte string, one byte for a narrow range and more for a wide one. Once
// the bytes are used up, every pick gives lo and every chance is missed, so a session always
// runs out of things to do.
class ByteChoices : public Choices
{
public:
    ByteChoices(const std::uint8_t *data, std::size_t size)
        : m_data(data)
        , m_size(size)
    { }

    int pick(int lo, int hi) override;
    bool chance(int percent) override;
    bool exhausted() const { return m_used >= m_size; }

private:
    const std::uint8_t *m_data;
    std::size_t m_size;
    std::size_t m_used = 0;
};

inline constexpr VirtualPump::Ms SessionLength = 40000;

// Empty when the bytes the program sent are well formed, otherwise what is wrong: every "W" is
// followed by a state 0..7 and every "l" by a level that some percent gives, before any other
// byte, and nothing else but commands is sent. A line cut off (broken, or the time ran out) may
// end between a command and its data byte.
std::string checkWire(const std::vector<std::uint8_t> &sent, bool cutOff = false);

// One session on the virtual clock: a controller that answers late, not at all, wrongly or with
// noise; ports that fail; a device that goes away and comes back; a user who clicks, drags,
// confirms and exits at any moment. Every decision comes from the choices.
class Session
{
public:
    using Outcome = StartupRig::Outcome;

    Session(Choices &choices, const std::string &folder);

    // Plays the whole session; afterwards failure is empty when the line stayed well formed,
    // State stayed within 0..7 and the lamps showed it.
    Outcome run();
    // The session's timed log, a line each: bytes on the wire, calls on the line, view calls.
    std::string log() const;

    StartupRig rig;
    std::string failure;
    bool cutOff = false;

private:
    int pick(int lo, int hi) { return m_choices.pick(lo, hi); }
    bool chance(int percent) { return m_choices.chance(percent); }

    void confirmLater();
    void script();
    void checkState();
    std::string checkLineSessions() const;

    Choices &m_choices;
};

} // namespace vorlane::test
