#pragma once

#include "settings/settingsfile.h"

#include <optional>
#include <string>

namespace vorlane {

// A USB serial adapter as Settings.ini remembers it: key "Adapter" of section [Port], the
// vendor and product identifiers in four hexadecimal digits and the serial number when the
// adapter has one, "1A86:7523:" or "0403:6001:A9F3K2QX". Older copies of the program do not
// know the key and leave it alone.
struct AdapterIdentity
{
    std::string vendor; // four upper-case hexadecimal digits
    std::string product;
    std::string serial; // empty when the adapter has none

    bool operator==(const AdapterIdentity &) const = default;
};

// The key's text; nothing for text that is no identity (a value typed by hand, an empty key).
std::optional<AdapterIdentity> parseAdapter(const std::string &text);
std::string adapterText(const AdapterIdentity &adapter);
// The identity of identifiers as a system gives them; nothing when either is out of range.
std::optional<AdapterIdentity> usbAdapter(int vendor, int product, const std::string &serial);

// The remembered adapter; nothing when the file, the key or a usable value is missing.
std::optional<AdapterIdentity> LoadAdapter(const SettingsLocation &location);

// What the link remembers when it is up: the port it is up on (key "COM") when given, and the
// adapter behind it (an empty key when the port is no USB adapter), into location.file in one
// new copy of the file. Every other key keeps its bytes. Returns whether the file was written.
bool SaveLinkPort(const SettingsLocation &location, const std::optional<std::string> &port,
    const std::optional<AdapterIdentity> &adapter, std::string *reason = nullptr);

} // namespace vorlane
