#include "platform/portname.h"

#include <QSerialPortInfo>
#include <QStringList>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>

namespace vorlane {

std::optional<QString> systemPortName(const PortSetting &port)
{
    // A path is taken as it is; the device check comes when the line opens it. A zero byte
    // would cut the path short on its way to the system, so such text names nothing.
    if (port.isDevicePath()) {
        const std::string &path = port.text();
        if (path.find('\0') != std::string::npos)
            return std::nullopt;
        return QString::fromLocal8Bit(path.data(), static_cast<qsizetype>(path.size()));
    }
#ifdef Q_OS_LINUX
    if (const auto number = port.number())
        return QStringLiteral("/dev/ttyS%1").arg(*number - 1);
#endif
    return std::nullopt;
}

QStringList presentSerialDevices()
{
    QStringList devices;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts())
        devices << info.systemLocation();
    devices.sort();
    devices.removeDuplicates();
    return devices;
}

std::optional<DeviceAccess> deviceAccess(const PortSetting &port)
{
    const auto name = systemPortName(port);
    struct stat info
    { };
    if (!name || ::stat(name->toLocal8Bit().constData(), &info) != 0)
        return std::nullopt;
    DeviceAccess access;
    const struct passwd *user = ::getpwuid(info.st_uid);
    access.owner = user ? QString::fromLocal8Bit(user->pw_name) : QString::number(info.st_uid);
    const struct group *owners = ::getgrgid(info.st_gid);
    access.group = owners ? QString::fromLocal8Bit(owners->gr_name) : QString::number(info.st_gid);
    access.groupMayReadWrite = (info.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);
    return access;
}

} // namespace vorlane
