#pragma once

#include "link/portcatalogue.h"
#include "settings/settingsfile.h"

#include <string>
#include <vector>

namespace vorlane {

// Follows the controller's USB adapter when its port name changes: an adapter without a serial
// number gets another COM number in another USB socket, and on Linux /dev/ttyUSB0 becomes
// /dev/ttyUSB1 when another adapter came first. The adapter the link was last up on is
// remembered in Settings.ini; when the port the settings name is gone, the one present port
// that carries that adapter is used instead. A port that does not carry it is never chosen, so
// no other serial device on the machine is ever opened or sent a byte.
class AdapterFollower
{
public:
    AdapterFollower(PortCatalogue &ports, SettingsLocation settings);

    struct Choice
    {
        enum class Kind {
            Stored, // the port as the settings name it: it is there, or nothing better is known
            Followed, // the remembered adapter is on `port` now
            Ambiguous, // more than one present port carries the remembered adapter
        };
        Kind kind = Kind::Stored;
        std::string port; // Followed: the Port setting of the adapter's port
        std::vector<std::string> candidates; // Ambiguous: the Port settings of those ports
    };

    // Where to look for the controller instead of `port`. The stored port is gone when the
    // system says it is absent, or when a USB adapter other than the remembered one is on it
    // now; a port that is there but silent is not gone.
    Choice choose(const std::string &port);

    // The link is up on `port`: its adapter is remembered when it differs from the file's, and
    // the port itself is saved when it was found by following. Returns false when the file
    // could not be written (*reason says why).
    bool linkUp(const std::string &port, bool followed, std::string *reason = nullptr);

private:
    PortCatalogue &m_ports;
    SettingsLocation m_settings;
};

} // namespace vorlane
