/*
 * Decides which port to open from the adapter kept in the settings file, which is the state the
 * two methods share. choose() reads it and searches the present ports only when the stored port is
 * gone. linkUp() writes what a later choose() will compare against, so it belongs after the
 * controller has answered.
 */
#include "link/adapterfollow.h"

namespace vorlane {

namespace {

constexpr const char *StableFolder = "/dev/serial/by-id/";

bool startsWith(const std::string &text, const std::string &prefix)
{
    // A search limited to position 0 tests the start alone.
    return text.rfind(prefix, 0) == 0;
}

} // namespace

AdapterFollower::AdapterFollower(PortCatalogue &ports, SettingsLocation settings)
    : m_ports(ports)
    , m_settings(std::move(settings))
{ }

AdapterFollower::Choice AdapterFollower::choose(const std::string &port)
{
    Choice choice;
    const auto remembered = LoadAdapter(m_settings);
    if (!remembered)
        return choice;
    const auto stored = m_ports.describe(port);
    // A port described without an adapter does not count as taken over, so it stays the choice.
    const bool otherAdapterThere = stored && stored->adapter && *stored->adapter != *remembered;
    if (!otherAdapterThere && (stored || !m_ports.isAbsent(port)))
        return choice;

    // One match is followed; with none, the choice stays Stored.
    std::vector<PortInfo> matching;
    for (PortInfo &info : m_ports.presentPorts())
        if (info.adapter && *info.adapter == *remembered && (!stored || info.name != stored->name))
            matching.push_back(std::move(info));
    if (matching.size() == 1) {
        choice.kind = Choice::Kind::Followed;
        // A setting that names the device by its stable name keeps doing so.
        const PortInfo &found = matching.front();
        choice.port = startsWith(port, StableFolder) && !found.stableName.empty() ? found.stableName
                                                                                  : found.port;
    } else if (matching.size() > 1) {
        choice.kind = Choice::Kind::Ambiguous;
        for (const PortInfo &info : matching)
            choice.candidates.push_back(info.port);
    }
    return choice;
}

bool AdapterFollower::linkUp(const std::string &port, bool followed, std::string *reason)
{
    const auto info = m_ports.describe(port);
    const auto remembered = LoadAdapter(m_settings);
    // A port the system does not list (a pseudo-terminal, a device it cannot describe) says
    // nothing about the adapter: what is remembered stays.
    const bool adapterChanged = info && info->adapter != remembered;
    // Avoids rewriting the file on every link-up. A listed port without an adapter also counts as
    // a change from a remembered one.
    if (!followed && !adapterChanged)
        return true;
    return SaveLinkPort(m_settings, followed ? std::optional<std::string>(port) : std::nullopt,
        info ? info->adapter : remembered, reason);
}

} // namespace vorlane
