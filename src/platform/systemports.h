#pragma once

#include "link/portcatalogue.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace vorlane {

// The machine's serial ports from the system's own records: on Linux its serial port
// information (sysfs, udev) and the stable names under /dev/serial/by-id; on Windows the
// SetupAPI's class of communication ports. No port is opened.
//
// In builds made for testing (VORLANE_TEST_HOOKS), the file that the environment variable
// VORLANE_TEST_PORTS names adds ports to the system's, or describes them anew: a pseudo-terminal
// carries no USB identity, and the end-to-end tests give it one. Each line is
// "<system name>\t<adapter, as the Adapter key writes it, or empty>\t<description>"; lines
// starting with "#" are skipped. Other builds never read the variable.
class SystemPorts : public PortCatalogue
{
public:
    std::vector<PortInfo> presentPorts() override;
    std::optional<PortInfo> describe(const std::string &port) override;
    bool isAbsent(const std::string &port) override;

    // The program's one catalogue.
    static SystemPorts &instance();
    // Whether this build reads VORLANE_TEST_PORTS.
    static bool readsTestPorts();

private:
    // The list of a moment ago: the dialog describes a dozen entries at once, and each look at
    // the system's records takes a while (the SetupAPI more than sysfs).
    std::vector<PortInfo> m_recent;
    std::chrono::steady_clock::time_point m_recentAt;
};

// What each platform's file gives.
namespace systemports {
// Every port the system lists now, with what it knows of each.
std::vector<PortInfo> listed();
// A device the system's list leaves out but that is known for what it is (a pseudo-terminal).
std::optional<PortInfo> unlisted(const std::string &name);
// The name under which this port's device appears in listed(), for a Port setting: "COM7", the
// device path (a link such as a /dev/serial/by-id name resolved); empty when it names none.
std::string nameOf(const std::string &port);
// True only when the system is sure that nothing is there under that name.
bool surelyAbsent(const std::string &name);
// Two names of the same port: Windows does not tell case apart.
bool sameName(const std::string &a, const std::string &b);

// Shared by the platforms' files: a USB adapter's description, "USB serial (VID:PID[,
// product])[, serial number S]"; product is the system's name for the device, may be empty.
std::string usbDescription(const AdapterIdentity &adapter, const std::string &product);
} // namespace systemports

} // namespace vorlane
