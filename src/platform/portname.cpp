/*
 * Turns an empty result from the port lookup or the settings parser into a LineError that quotes
 * the text given, so a caller gets a usable value or an exception.
 */
#include "platform/portname.h"

#include "link/serialline.h"

namespace vorlane {

QString linePortName(const PortSetting &port)
{
    const auto name = systemPortName(port);
    if (!name)
        throw LineError(
            "no serial port is called \"" + port.text() + "\"", LineError::Cause::Refused);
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

} // namespace vorlane
