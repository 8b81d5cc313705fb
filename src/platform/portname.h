#pragma once

#include "link/lineconfig.h"
#include "settings/portsetting.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <string>

namespace vorlane {

// The system's name of the serial port that a Port setting means: on Windows "COMn" for n; on
// Linux /dev/ttyS(n-1); on Linux and macOS an absolute path names the device itself. Any other
// setting names no port.
std::optional<QString> systemPortName(const PortSetting &port);

// What a serial line takes when its port and settings are set: the port's system name, and the
// parsed "38400,N,8,1". Text that names no port or gives no usable settings throws LineError
// (the cause: refused).
QString linePortName(const PortSetting &port);
LineSettings usableLineSettings(const std::string &settings);

// Serial devices present on this machine, by the names a user would type in the port box
// (device paths on Linux and macOS, sorted; none on Windows, where the numbers already cover
// them).
QStringList presentSerialDevices();

// Who owns the device a Port setting means, where the system has owners and groups and the
// device is there: the owner's and the group's names (their numbers where they have none), and
// whether the group may read and write it.
struct DeviceAccess
{
    QString owner;
    QString group;
    bool groupMayReadWrite = false;
};
std::optional<DeviceAccess> deviceAccess(const PortSetting &port);

} // namespace vorlane
