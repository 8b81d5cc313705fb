#pragma once

#include "link/portcatalogue.h"
#include "settings/portsetting.h"

#include <map>
#include <string>

namespace vorlane::test {

// The machine's serial ports as a test sets them: each present port by its Port setting ("7"
// stands for COM7, or a device path), with the USB adapter behind it when there is one.
class FakePorts : public PortCatalogue
{
public:
    // adapter: the key's text ("1A86:7523:"), empty for a port on the machine's own board.
    void plug(const std::string &port, const std::string &adapter = {})
    {
        PortInfo info;
        info.port = port;
        info.name = nameOf(port);
        info.adapter = parseAdapter(adapter);
        info.description = info.adapter ? "USB serial (" + adapter + ")" : "serial port";
        m_present[info.name] = info;
    }
    void unplug(const std::string &port) { m_present.erase(nameOf(port)); }
    // The system cannot tell whether this port is there (an empty list, no records).
    void setUnknown(bool unknown) { m_unknown = unknown; }

    std::vector<PortInfo> presentPorts() override
    {
        std::vector<PortInfo> all;
        for (const auto &[name, info] : m_present)
            all.push_back(info);
        return all;
    }
    std::optional<PortInfo> describe(const std::string &port) override
    {
        const auto found = m_present.find(nameOf(port));
        if (found == m_present.end())
            return std::nullopt;
        return found->second;
    }
    bool isAbsent(const std::string &port) override
    {
        return !m_unknown && !nameOf(port).empty() && !m_present.count(nameOf(port));
    }

    static std::string nameOf(const std::string &port)
    {
        const PortSetting setting(port);
        if (setting.isDevicePath())
            return port;
        const auto number = setting.number();
        return number ? "COM" + std::to_string(*number) : std::string();
    }

private:
    std::map<std::string, PortInfo> m_present;
    bool m_unknown = false;
};

} // namespace vorlane::test
