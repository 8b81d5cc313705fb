/*
 * Lists the serial ports present and answers questions about a single one. The platform's own list
 * is merged with the test ports, and the result is kept briefly, so lookups that follow closely
 * share one listing. A lookup by port searches that list first and asks the platform about an
 * unlisted port only when nothing matches; the check for absence builds on that lookup.
 */
#include "platform/systemports.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>

namespace vorlane {

namespace {

// The Port setting for a port of this name: the number of "COMn", else the name itself.
std::string settingFor(const std::string &name)
{
    // "COM12" gives "12". The length check keeps a bare "COM" whole, since all_of is true for an
    // empty rest.
    if (name.size() > 3 && name.compare(0, 3, "COM") == 0
        && std::all_of(name.begin() + 3, name.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return name.substr(3);
    return name;
}

// Ports that a test build was told of; none in any other build.
std::vector<PortInfo> testPorts()
{
    std::vector<PortInfo> ports;
#ifdef VORLANE_TEST_HOOKS
    const char *path = std::getenv("VORLANE_TEST_PORTS");
    if (!path || !*path)
        return ports;
    std::ifstream in(path, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        const auto tab1 = line.find('\t');
        // Without a first tab both positions are npos, and the whole line becomes the name. With
        // tabs at 4 and 6 the adapter text is 6 - 4 - 1 = 1 character.
        const auto tab2 = tab1 == std::string::npos ? tab1 : line.find('\t', tab1 + 1);
        PortInfo info;
        info.name = line.substr(0, tab1);
        info.port = settingFor(info.name);
        if (tab1 != std::string::npos)
            info.adapter = parseAdapter(line.substr(tab1 + 1, tab2 - tab1 - 1));
        if (tab2 != std::string::npos)
            info.description = line.substr(tab2 + 1);
        ports.push_back(std::move(info));
    }
#endif
    return ports;
}

} // namespace

std::vector<PortInfo> SystemPorts::presentPorts()
{
    const auto now = std::chrono::steady_clock::now();
    // An empty list is not reused, so the system is asked again at the next call.
    if (!m_recent.empty() && now - m_recentAt < std::chrono::milliseconds(300))
        return m_recent;
    std::vector<PortInfo> ports = systemports::listed();
    for (PortInfo &extra : testPorts()) {
        const auto same = std::find_if(ports.begin(), ports.end(),
            [&extra](const PortInfo &p) { return systemports::sameName(p.name, extra.name); });
        // A test port replaces the listed one of the same name, so a lookup cannot find the
        // system's entry first.
        if (same != ports.end())
            *same = std::move(extra);
        else
            ports.push_back(std::move(extra));
    }
    for (PortInfo &info : ports)
        if (info.port.empty())
            info.port = settingFor(info.name);
    m_recent = ports;
    m_recentAt = now;
    return ports;
}

std::optional<PortInfo> SystemPorts::describe(const std::string &port)
{
    const std::string name = systemports::nameOf(port);
    if (name.empty())
        return std::nullopt;
    // The list is a copy, so moving an entry out leaves m_recent whole.
    for (PortInfo &info : presentPorts())
        if (systemports::sameName(info.name, name) || systemports::sameName(info.name, port))
            return std::move(info);
    return systemports::unlisted(name);
}

bool SystemPorts::isAbsent(const std::string &port)
{
    const std::string name = systemports::nameOf(port);
    // Text that names no port is not reported as absent.
    if (name.empty() || describe(port))
        return false;
    return systemports::surelyAbsent(name);
}

bool SystemPorts::readsTestPorts()
{
#ifdef VORLANE_TEST_HOOKS
    return true;
#else
    return false;
#endif
}

std::string systemports::usbDescription(const AdapterIdentity &adapter, const std::string &product)
{
    std::string text = "USB serial (" + adapter.vendor + ":" + adapter.product;
    if (!product.empty())
        text += ", " + product;
    text += ")";
    if (!adapter.serial.empty())
        text += ", serial number " + adapter.serial;
    return text;
}

SystemPorts &SystemPorts::instance()
{
    static SystemPorts ports;
    return ports;
}

} // namespace vorlane
