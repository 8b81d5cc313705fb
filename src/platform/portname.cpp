#include "platform/portname.h"

#include "link/serialline.h"
#include "settings/porttext.h"

#include <QStringList>

#include <algorithm>

#ifndef Q_OS_WIN
#include <QSerialPortInfo>
#endif
#ifdef Q_OS_UNIX
#include <grp.h>
#include <sys/stat.h>
#endif

namespace vorlane {

std::optional<QString> systemPortName(const std::string &port)
{
#ifdef Q_OS_WIN
    if (const auto number = parsePortNumber(port); number && *number >= 1)
        return QStringLiteral("COM%1").arg(*number);
    return std::nullopt;
#else
    // A path is taken as it is; the device check comes when the line opens it. A zero byte
    // would cut the path short on its way to the system, so such text names nothing.
    if (isDevicePath(port)) {
        if (port.find('\0') != std::string::npos)
            return std::nullopt;
        return QString::fromLocal8Bit(port.data(), static_cast<qsizetype>(port.size()));
    }
#ifdef Q_OS_LINUX
    if (const auto number = parsePortNumber(port); number && *number >= 1)
        return QStringLiteral("/dev/ttyS%1").arg(*number - 1);
#endif
    return std::nullopt;
#endif
}

QString linePortName(const std::string &port)
{
    const auto name = systemPortName(port);
    if (!name)
        throw LineError("no serial port is called \"" + port + "\"", LineError::Cause::Refused);
    return *name;
}

LineSettings usableLineSettings(const std::string &settings)
{
    const auto parsed = parseLineSettings(settings);
    if (!parsed)
        throw LineError(
            "line settings \"" + settings + "\" cannot be used", LineError::Cause::Refused);
    return *parsed;
}

QStringList presentSerialDevices()
{
    QStringList devices;
#ifndef Q_OS_WIN
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts())
        devices << info.systemLocation();
    devices.sort();
    devices.removeDuplicates();
#endif
    return devices;
}

QString deviceGroup(const std::string &port)
{
#ifdef Q_OS_UNIX
    const auto name = systemPortName(port);
    struct stat info
    { };
    if (!name || ::stat(name->toLocal8Bit().constData(), &info) != 0)
        return {};
    if (const struct group *owner = ::getgrgid(info.st_gid))
        return QString::fromLocal8Bit(owner->gr_name);
    return QString::number(info.st_gid);
#else
    (void)port;
    return {};
#endif
}

} // namespace vorlane
