#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

namespace vorlane {

// A failure of the line or of a conversion on the way to it: a port that does not exist or is
// busy, settings the line refuses, a send or read on a closed or broken line, a missing reply.
// The text is the line's own account, the system's reason included ("Permission denied").
class LineError : public std::runtime_error
{
public:
    enum class Cause {
        Failed, // a send or read failed, the line broke, or the controller did not answer
        Refused, // the port or the settings cannot be used: no such port text, a speed the
                 // device will not take, not a serial device, busy
        NoPermission, // the user may not open the device
        Absent, // no device under that name (yet): unplugged, not plugged in again yet
    };

    explicit LineError(const std::string &what, Cause cause = Cause::Failed)
        : std::runtime_error(what)
        , m_cause(cause)
    { }

    Cause cause() const { return m_cause; }

private:
    Cause m_cause;
};

// The serial line to the controller. Every call that fails throws LineError.
class SerialLine
{
public:
    virtual ~SerialLine() = default;

    // The port as the settings hold it: a number (1 for the first port) or, where the platform
    // allows it, a device path. Text that names no port throws. Takes effect at the next open.
    virtual void setPort(const std::string &port) = 0;
    // Speed, parity, data bits and stop bits, as in "38400,N,8,1". Text the line cannot use throws.
    virtual void setSettings(const std::string &settings) = 0;
    // XON/XOFF flow control on or off.
    virtual void setSoftwareFlowControl(bool on) = 0;

    virtual void open() = 0;
    // Closing a closed line does nothing.
    virtual void close() = 0;
    virtual bool isOpen() const = 0;

    // Writes go out in order.
    virtual void send(std::uint8_t byte) = 0;
    // The oldest byte that has arrived, or nothing. Never waits.
    virtual std::optional<std::uint8_t> read() = 0;
    // Forget every byte that has arrived and not been read.
    virtual void discardInput() = 0;

    // Runs from the event loop when the open line breaks on its own: the device went away or
    // reported an error, also while nothing is being sent. The line is closed by then.
    virtual void setLostHandler(std::function<void()> onLost) = 0;
    // Why the line was last reported lost, in the line's own words; empty when it cannot say.
    virtual std::string lostReason() const { return {}; }
};

} // namespace vorlane
