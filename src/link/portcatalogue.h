#pragma once

#include "settings/adapterkey.h"

#include <optional>
#include <string>
#include <vector>

namespace vorlane {

// One serial port present on the machine, as the system describes it.
struct PortInfo
{
    // The Port setting that names it: "7" for COM7 on Windows, the device path on Linux.
    std::string port;
    // The system's own name: "COM7", "/dev/ttyUSB0".
    std::string name;
    // What it is, in a few words: "USB serial (1A86:7523), serial number A9F3K2QX".
    std::string description;
    // The USB adapter behind it; nothing for a port on the machine's own board, or when the
    // system does not say.
    std::optional<AdapterIdentity> adapter;
    // A name that stays when the device's own name changes (/dev/serial/by-id/...); empty
    // where there is none.
    std::string stableName;
};

// The serial ports of the machine, looked up anew at each call. Only the system's records are
// read: no port is opened. Texts are in the system's 8-bit encoding.
class PortCatalogue
{
public:
    virtual ~PortCatalogue() = default;

    virtual std::vector<PortInfo> presentPorts() = 0;
    // The present port that this Port setting names; nothing when it names none of them.
    virtual std::optional<PortInfo> describe(const std::string &port) = 0;
    // True only when the device this Port setting names is surely not there (unplugged, or
    // never was); false when it is there or the system cannot tell, and for text that names no
    // port.
    virtual bool isAbsent(const std::string &port) = 0;
};

} // namespace vorlane
