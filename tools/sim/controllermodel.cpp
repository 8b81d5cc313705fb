#include "controllermodel.h"

namespace vorlane::sim {

void ControllerModel::dropReply(unsigned n, std::optional<std::uint8_t> request)
{
    m_drops.push_back({ n, request });
}

bool ControllerModel::dropsNext(std::uint8_t request)
{
    const unsigned any = ++m_replies;
    const unsigned toThis = ++m_repliesTo[request];
    for (const Drop &d : m_drops)
        if (d.request ? (*d.request == request && d.n == toThis) : d.n == any)
            return true;
    return false;
}

std::vector<std::uint8_t> ControllerModel::receive(std::uint8_t byte)
{
    m_lastDropped.reset();
    switch (m_expect) {
    case Expect::StateByte:
        m_state = byte;
        m_expect = Expect::Command;
        return {};
    case Expect::LevelByte:
        m_level = byte;
        m_expect = Expect::Command;
        return {};
    case Expect::Command:
        break;
    }

    std::uint8_t answer = 0;
    switch (byte) {
    case 'W':
        m_expect = Expect::StateByte;
        return {};
    case 'l':
        m_expect = Expect::LevelByte;
        return {};
    case 'P':
        answer = 'p';
        break;
    case 'R':
        answer = m_state;
        break;
    case '3':
        answer = m_level;
        break;
    default:
        return {}; // unknown commands are ignored
    }

    std::vector<std::uint8_t> reply = replyTo(answer);
    if (!reply.empty() && dropsNext(byte)) {
        m_lastDropped = reply.front();
        reply.clear();
    }
    return reply;
}

std::vector<std::uint8_t> ControllerModel::replyTo(std::uint8_t answer)
{
    switch (m_mode) {
    case Mode::Answering:
        return { answer };
    case Mode::Silent:
        return {};
    case Mode::Wrong: {
        // Cycles through bytes a request should never get: "P" echoed, a state out of range,
        // a zero, and the reply to another command. One that happens to be the right answer
        // (a zero for state 0, 8 for level 8) is passed over.
        static constexpr std::uint8_t wrongBytes[] = { 'P', 0xFF, 0x00, 'q', 0x08 };
        std::uint8_t wrong = wrongBytes[m_wrong++ % sizeof wrongBytes];
        if (wrong == answer)
            wrong = wrongBytes[m_wrong++ % sizeof wrongBytes];
        return { wrong };
    }
    }
    return {};
}

} // namespace vorlane::sim
