/*
 * Holds a line's port name, settings and flow control; changes to the last two reach an open line
 * at once.
 */
#include "platform/linebase.h"

#include "platform/portname.h"

namespace vorlane {

void LineBase::setPort(const std::string &port)
{
    m_name = linePortName(PortSetting(port));
}

void LineBase::setSettings(const std::string &settings)
{
    m_settings = usableLineSettings(settings);
    if (isOpen())
        applySettings();
}

void LineBase::setSoftwareFlowControl(bool on)
{
    m_flowControl = on;
    if (isOpen())
        applySettings();
}

std::string LineBase::describe(const QString &what) const
{
    // setPort replaces m_name even while the device is open, so m_openName is used until it
    // closes.
    const QString &name = deviceOpen() ? m_openName : m_name;
    return (name + QStringLiteral(": ") + what).toStdString();
}

} // namespace vorlane
