#pragma once

#include "link/lineconfig.h"
#include "link/serialline.h"

#include <QString>

#include <functional>
#include <string>

namespace vorlane {

// What the system's serial lines share: the port and the settings are checked when they are
// set (text that names no port or gives no usable settings throws, refused) and take effect at
// the next open, or at once on an open line; the lost handler and its reason; and the device's
// name in front of every reason a line gives.
class LineBase : public SerialLine
{
public:
    void setPort(const std::string &port) override;
    void setSettings(const std::string &settings) override;
    void setSoftwareFlowControl(bool on) override;
    void setLostHandler(std::function<void()> onLost) override { m_onLost = std::move(onLost); }
    std::string lostReason() const override { return m_lostReason; }

    // The device the next open uses ("COM3", "/dev/ttyUSB0").
    QString systemName() const { return m_name; }

protected:
    // Puts the settings and the flow control on the open device.
    virtual void applySettings() = 0;
    // Whether the device itself is open (also while open() is still setting it up).
    virtual bool deviceOpen() const = 0;
    // "DEVICE: what", with the open device's name while it is open, else the next open's.
    std::string describe(const QString &what) const;

    QString m_name;
    QString m_openName;
    LineSettings m_settings;
    bool m_flowControl = false;
    std::string m_lostReason;
    std::function<void()> m_onLost;
};

} // namespace vorlane
