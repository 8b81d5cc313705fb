#pragma once

#include "platform/linebase.h"

#include <QObject>
#include <QSerialPort>
#include <QString>

namespace vorlane {

// The line to the controller on QSerialPort. Port and settings are checked when they are set
// and take effect at the next open; zero bytes are received like any other byte. Only serial
// devices are opened: a path to a file, a folder or a device that is not a terminal is refused
// before anything is written to it.
//
// A send returns once its byte has left: written to the device and gone from the device's
// output queue, so a wait that follows it counts from the moment the byte is on its way to
// the controller. A byte that cannot leave within a second (the controller holds the line
// with XOFF) fails the send with that reason; the line is then closed and what it still held
// for the controller is dropped, so no stale command reaches it later.
//
// The line keeps at most a few unread bytes: only the reply to one request is ever wanted, and
// requests drop what came before them. Bytes that come while it holds that many are dropped as
// they come, so a controller chattering unasked cannot make the program grow.
//
// A line that breaks (the device is unplugged, the far end of a pseudo-terminal closes) is
// closed and reported to the lost handler from the event loop. When a send or read runs into
// the break first, that call closes the line and throws, and the handler is not called for it.
class QtSerialLine : public QObject, public LineBase
{
    Q_OBJECT
public:
    explicit QtSerialLine(QObject *parent = nullptr);
    ~QtSerialLine() override;

    void open() override;
    void close() override;
    bool isOpen() const override;
    void send(std::uint8_t byte) override;
    std::optional<std::uint8_t> read() override;
    void discardInput() override;

private:
    void applySettings() override;
    bool deviceOpen() const override { return m_port.isOpen(); }
    void write(char byte);
    [[noreturn]] void failHeld();
    void takeIn();
    void onError(QSerialPort::SerialPortError error);
    void onBroken(unsigned session);
    [[noreturn]] void failBroken();

    QSerialPort m_port;
    // Counts openings, so that a break reported late never closes a later opening.
    unsigned m_session = 0;
    bool m_open = false;
    bool m_broken = false;
    QString m_brokenReason;
    // Bytes taken from the device and not read yet, the oldest first.
    QByteArray m_input;
};

} // namespace vorlane
