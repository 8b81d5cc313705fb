#include "platform/portname.h"

#include <QStringList>

namespace vorlane {

std::optional<QString> systemPortName(const PortSetting &port)
{
    if (const auto number = port.number())
        return QStringLiteral("COM%1").arg(*number);
    return std::nullopt;
}

// The numbers already cover the ports here.
QStringList presentSerialDevices()
{
    return {};
}

// Windows has no owners and groups of devices that a user could join.
std::optional<DeviceAccess> deviceAccess(const PortSetting &)
{
    return std::nullopt;
}

} // namespace vorlane
