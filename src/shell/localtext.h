#pragma once

#include "settings/portsetting.h"

#include <QString>

#include <string>

namespace vorlane {

// The settings are bytes in the system's 8-bit encoding; the windows show Unicode text.
inline QString fromLocal(const std::string &text)
{
    return QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size()));
}

inline std::string toLocal(const QString &text)
{
    return text.toLocal8Bit().toStdString();
}

// A port as the windows show it: "COM" and its number, or a device path alone.
inline QString portText(const PortSetting &port)
{
    return fromLocal(port.shown());
}

} // namespace vorlane
