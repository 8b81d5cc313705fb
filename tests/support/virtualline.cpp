/*
 * Simulates a serial line with a controller at its far end, all on the virtual clock. A sent byte
 * goes into the wire log and then to the controller model, whose replies are queued on the pump
 * and reach the input buffer later, where read() takes them one at a time. Calls are logged before
 * they are carried out, so failed ones appear as well. The session number ties a delayed reply to
 * the opening it belongs to.
 */
#include "support/virtualline.h"

#include "link/lineconfig.h"
#include "settings/portsetting.h"

namespace vorlane::test {

VirtualLine::VirtualLine(VirtualPump &pump)
    : m_pump(pump)
{ }

void VirtualLine::call(std::string what)
{
    m_calls.push_back({ m_pump.now(), std::move(what), m_wire.size() });
}

void VirtualLine::setPort(const std::string &port)
{
    call("port " + port);
    if (PortSetting(port).kind() == PortSetting::Kind::NoPort)
        throw LineError("invalid port number", LineError::Cause::Refused);
    m_port = port;
}

// Rejected settings leave the earlier ones in force, though the attempt is in the log.
void VirtualLine::setSettings(const std::string &settings)
{
    call("settings " + settings);
    if (!parseLineSettings(settings))
        throw LineError("invalid settings", LineError::Cause::Refused);
    m_settings = settings;
}

void VirtualLine::setSoftwareFlowControl(bool on)
{
    call(on ? "flow on" : "flow off");
}

void VirtualLine::open()
{
    call("open");
    if (m_open)
        throw LineError("port already open");
    // Each opening uses up one character of the script. With "RA-" the first is refused, the
    // second finds no device, and the third falls through to the ordinary checks below, as does
    // every opening once the script is empty.
    if (!m_openScript.empty()) {
        const char outcome = m_openScript.front();
        m_openScript.erase(0, 1);
        switch (outcome) {
        case 'R':
            throw LineError("cannot open port", LineError::Cause::Refused);
        case 'N':
            throw LineError("Permission denied", LineError::Cause::NoPermission);
        case 'A':
            throw LineError("no such device", LineError::Cause::Absent);
        case 'F':
            throw LineError("the device failed");
        default:
            break;
        }
    }
    if (m_gone)
        throw LineError("no such device", LineError::Cause::Absent);
    if (m_absent.count(m_port))
        throw LineError("no such device", LineError::Cause::Absent);
    if (m_port.empty() || m_refused.count(m_port))
        throw LineError("cannot open port", LineError::Cause::Refused);
    if (m_forbidden.count(m_port))
        throw LineError("Permission denied", LineError::Cause::NoPermission);
    m_open = true;
    m_openPort = m_port;
    m_openedAt = m_pump.now();
    // A new number makes replies still under way from an earlier opening fail their comparison in
    // send().
    ++m_session;
    m_rx.clear();
}

void VirtualLine::close()
{
    call("close");
    m_open = false;
    m_rx.clear();
}

void VirtualLine::send(std::uint8_t byte)
{
    if (!m_open || m_sendFails)
        throw LineError("send failed");
    m_wire.push_back({ m_pump.now(), true, byte, m_openPort });
    if (const auto breaks = m_breakOn.find(byte); breaks != m_breakOn.end()) {
        // The break is used up here, so the same byte passes normally after the line is reopened.
        m_breakOn.erase(breaks);
        call("lost");
        m_open = false;
        m_rx.clear();
        ++m_session;
        // The handler is queued rather than called, so send() returns to its caller before the
        // loss is reported.
        m_pump.at(m_pump.now(), [this] {
            if (m_onLost)
                m_onLost();
        });
        return;
    }
    // The byte stays in the wire log but gets no answer. Opened at 1000 with a deaf time of 500, a
    // byte at 1499 is ignored and one at 1500 is heard.
    if (!m_present || m_pump.now() < m_openedAt + m_deafAfterOpen)
        return;
    if (!m_controllerPort.empty() && m_openPort != m_controllerPort)
        return;
    // A reply is lost when the line is closed or reopened before it arrives.
    const auto session = m_session;
    for (std::uint8_t reply : m_controller.receive(byte)) {
        m_pump.at(m_pump.now() + m_replyDelay, [this, session, reply] {
            if (session == m_session)
                receive(reply);
        });
    }
}

void VirtualLine::arriveAt(VirtualPump::Ms t, std::uint8_t byte)
{
    m_pump.at(t, [this, byte] { receive(byte); });
}

// A byte that reaches a closed line leaves no trace, not even in the wire log.
void VirtualLine::receive(std::uint8_t byte)
{
    if (!m_open)
        return;
    m_wire.push_back({ m_pump.now(), false, byte, m_openPort });
    m_rx.push_back(byte);
}

void VirtualLine::hangUpAt(VirtualPump::Ms t)
{
    m_pump.at(t, [this] {
        // Set even when the line is closed, so that a later open() reports the device as absent;
        // only an open line logs "lost" and calls the handler.
        m_gone = true;
        if (!m_open)
            return;
        call("lost");
        m_open = false;
        m_rx.clear();
        if (m_onLost)
            m_onLost();
    });
}

// No value means that nothing has arrived yet; a closed line throws instead, so the two cases
// cannot be confused.
std::optional<std::uint8_t> VirtualLine::read()
{
    if (!m_open)
        throw LineError("read on a closed line");
    if (m_rx.empty())
        return std::nullopt;
    const std::uint8_t byte = m_rx.front();
    m_rx.erase(m_rx.begin());
    return byte;
}

void VirtualLine::discardInput()
{
    m_rx.clear();
}

std::vector<std::uint8_t> VirtualLine::sent() const
{
    std::vector<std::uint8_t> bytes;
    for (const auto &w : m_wire)
        if (w.fromProgram)
            bytes.push_back(w.byte);
    return bytes;
}

std::vector<WireByte> VirtualLine::sentWithTimes() const
{
    std::vector<WireByte> bytes;
    for (const auto &w : m_wire)
        if (w.fromProgram)
            bytes.push_back(w);
    return bytes;
}

} // namespace vorlane::test
