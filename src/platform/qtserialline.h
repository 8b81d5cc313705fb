#pragma once

#include "link/lineconfig.h"
#include "link/serialline.h"

#include <QByteArray>
#include <QObject>
#include <QSerialPort>

namespace vorlane {

// The line to the controller on QSerialPort. Port and settings are checked when they are set
// and take effect at the next open; zero bytes are received like any other byte.
class QtSerialLine : public QObject, public SerialLine
{
    Q_OBJECT
public:
    explicit QtSerialLine(QObject *parent = nullptr);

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

    QString systemName() const { return m_name; }

private:
    void onError(QSerialPort::SerialPortError error);

    QSerialPort m_port;
    QString m_name;
    LineSettings m_settings;
    bool m_flowControl = false;
    std::function<void()> m_onLost;
};

} // namespace vorlane
