#pragma once

#include "platform/linebase.h"

#include <QDeadlineTimer>
#include <QObject>
#include <QString>

#include <memory>

namespace vorlane {

struct LineWatch;

// The line to the controller on the Win32 communications API. The port is opened for plain
// (non-overlapped) access with read timeouts that make a read return at once with what has
// arrived, so a byte is taken exactly when the program looks for it, one at a time; what is not
// asked for stays with the driver, whose buffer is bounded. A send returns once its byte has
// left the driver, so a wait that follows it counts from then. A byte that cannot leave within
// a second (the controller holds the line with XOFF) fails the send with that reason and closes
// the line, dropping what the driver still held.
//
// While the line is open it is looked at twice a second: an adapter that is unplugged makes
// the device's status call fail, and the line is then closed and reported to the lost handler
// from the event loop. The look is taken by a thread of its own that sleeps in between, not by
// a timer of the event loop: each turn of a timer wakes the window's thread several times
// under some systems (about ten under Wine), the sleeping thread once. A send or read that
// runs into the break first closes the line and throws, and the handler is not called for it.
class WinSerialLine : public QObject, public LineBase
{
    Q_OBJECT
public:
    explicit WinSerialLine(QObject *parent = nullptr);
    ~WinSerialLine() override;

    void open() override;
    void close() override;
    bool isOpen() const override;
    void send(std::uint8_t byte) override;
    std::optional<std::uint8_t> read() override;
    void discardInput() override;

private:
    void applySettings() override;
    bool deviceOpen() const override { return m_handle != nullptr; }
    void lineLost(unsigned session, unsigned long code);
    void drain(const QDeadlineTimer &deadline);
    [[noreturn]] void failHeld();
    [[noreturn]] void fail(const QString &what);

    void *m_handle = nullptr; // HANDLE; INVALID_HANDLE_VALUE is never kept
    // Shared with the thread that looks at the open line; see the source.
    std::shared_ptr<LineWatch> m_watch;
    // Counts openings, so that a loss reported late never closes a later opening.
    unsigned m_session = 0;
};

} // namespace vorlane
