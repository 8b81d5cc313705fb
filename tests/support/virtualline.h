#pragma once

#include "link/serialline.h"
#include "support/virtualpump.h"

#include <controllermodel.h>

#include <set>
#include <string>
#include <vector>

namespace vorlane::test {

// One byte on the wire with its virtual time.
struct WireByte
{
    VirtualPump::Ms time;
    bool fromProgram;
    std::uint8_t byte;
    // The port the line was open on.
    std::string port = {};
};

// One call the program made on the line, as text ("open", "close", "port 2",
// "settings 38400,N,8,1", "flow on"), with its virtual time.
struct LineCall
{
    VirtualPump::Ms time;
    std::string what;
    // How many bytes were on the wire when the call was made: puts calls and bytes of the same
    // millisecond in their order.
    std::size_t wireBefore = 0;
};

// A serial line on the virtual clock whose far end is a simulated controller. The controller's
// replies arrive replyDelay ms after the byte that asked for them.
class VirtualLine : public SerialLine
{
public:
    explicit VirtualLine(VirtualPump &pump);

    sim::ControllerModel &controller() { return m_controller; }
    void setReplyDelay(VirtualPump::Ms ms) { m_replyDelay = ms; }
    // No controller at all behind the port: nothing answers.
    void setControllerPresent(bool present) { m_present = present; }
    // Opening this port text fails (no such port, or busy).
    void refusePort(const std::string &port) { m_refused.insert(port); }
    void acceptPort(const std::string &port) { m_refused.erase(port); }
    // No device under this port text: opening it fails as for an unplugged adapter.
    void unplugPort(const std::string &port) { m_absent.insert(port); }
    void plugPort(const std::string &port) { m_absent.erase(port); }
    // The controller sits behind this port text only; the line opens on other ports, but
    // whatever is there never answers. Empty (the default): behind every port.
    void setControllerPort(const std::string &port) { m_controllerPort = port; }
    // Opening this port text fails for want of permission.
    void forbidPort(const std::string &port) { m_forbidden.insert(port); }
    // A byte from the controller, asked or not, arriving at time t.
    void arriveAt(VirtualPump::Ms t, std::uint8_t byte);
    // The device goes away at time t: the line breaks and the lost handler runs; opening fails
    // until deviceBack().
    void hangUpAt(VirtualPump::Ms t);
    // The device is back, as after a restart: the controller has forgotten any half command.
    void deviceBack()
    {
        m_gone = false;
        m_controller.restart();
    }
    // The controller restarts when the line opens and ignores everything for ms after it.
    void setDeafAfterOpen(VirtualPump::Ms ms) { m_deafAfterOpen = ms; }
    // Every send fails from now on (without the line being reported lost).
    void setSendFails(bool fails) { m_sendFails = fails; }
    // The next time the program sends this byte, the line breaks right after it (the lost
    // handler runs from the event loop); the device stays, so the line opens again.
    void breakOnSend(std::uint8_t byte) { m_breakOn.insert(byte); }
    // How the next openings end, one letter each: 'R' refused, 'N' no permission, 'A' absent,
    // 'F' failed in another way, 'O' as the line would anyway. Then as the line would.
    void scriptOpens(const std::string &outcomes) { m_openScript += outcomes; }

    const std::vector<WireByte> &wire() const { return m_wire; }
    const std::vector<LineCall> &calls() const { return m_calls; }
    // Bytes the program sent, in order.
    std::vector<std::uint8_t> sent() const;
    std::vector<WireByte> sentWithTimes() const;
    const std::string &port() const { return m_port; }
    const std::string &settings() const { return m_settings; }

    void setPort(const std::string &port) override;
    void setSettings(const std::string &settings) override;
    void setSoftwareFlowControl(bool on) override;
    void open() override;
    void close() override;
    bool isOpen() const override { return m_open; }
    void send(std::uint8_t byte) override;
    std::optional<std::uint8_t> read() override;
    void discardInput() override;
    void setLostHandler(std::function<void()> onLost) override { m_onLost = std::move(onLost); }
    std::string lostReason() const override { return "the device went away"; }

private:
    void call(std::string what);
    void receive(std::uint8_t byte);

    VirtualPump &m_pump;
    sim::ControllerModel m_controller;
    VirtualPump::Ms m_replyDelay = 2;
    bool m_present = true;
    bool m_open = false;
    bool m_gone = false;
    bool m_sendFails = false;
    VirtualPump::Ms m_deafAfterOpen = 0;
    VirtualPump::Ms m_openedAt = 0;
    std::uint64_t m_session = 0; // counts openings, so a reply never crosses into a later one
    std::string m_port;
    std::string m_settings;
    std::set<std::string> m_refused;
    std::set<std::string> m_forbidden;
    std::set<std::string> m_absent;
    std::string m_controllerPort;
    std::string m_openPort;
    std::multiset<std::uint8_t> m_breakOn;
    std::string m_openScript;
    std::vector<std::uint8_t> m_rx;
    std::vector<WireByte> m_wire;
    std::vector<LineCall> m_calls;
    std::function<void()> m_onLost;
};

} // namespace vorlane::test
