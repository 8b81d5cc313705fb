#pragma once

#include "link/lineconfig.h"
#include "link/serialline.h"

#include <QObject>
#include <QSerialPort>
#include <QString>

namespace vorlane {

// The line to the controller on QSerialPort. Port and settings are checked when they are set
// and take effect at the next open; zero bytes are received like any other byte. Only serial
// devices are opened: a path to a file, a folder or a device that is not a terminal is refused
// before anything is written to it.
//
// A line that breaks (the device is unplugged, the far end of a pseudo-terminal closes) is
// closed and reported to the lost handler from the event loop. When a send or read runs into
// the break first, that call closes the line and throws, and the handler is not called for it.
class QtSerialLine : public QObject, public SerialLine
{
    Q_OBJECT
public:
    explicit QtSerialLine(QObject *parent = nullptr);
    ~QtSerialLine() override;

    void setPort(const std::string &port) override;
    void setSettings(const std::string &settings) override;
    void setSoftwareFlowControl(bool on) override;
    void open() override;
    void close() override;
    bool isOpen() const override;
    void send(std::uint8_t byte) override;
    std::optional<std::uint8_t> read() override;
    void discardInput() override;
    void setLostHandler(std::function<void()> onLost) override;
    std::string lostReason() const override { return m_lostReason; }

    // The device the next open uses.
    QString systemName() const { return m_name; }

private:
    void applySettings();
    void onError(QSerialPort::SerialPortError error);
    void onBroken(unsigned session);
    [[noreturn]] void failBroken();
    std::string describe(const QString &what) const;

    QSerialPort m_port;
    QString m_name;
    QString m_openName;
    LineSettings m_settings;
    bool m_flowControl = false;
    // Counts openings, so that a break reported late never closes a later opening.
    unsigned m_session = 0;
    bool m_open = false;
    bool m_broken = false;
    QString m_brokenReason;
    std::string m_lostReason;
    std::function<void()> m_onLost;
};

} // namespace vorlane
