/*
 * Turns a USB adapter's identity into one line of profile text and back, and keeps it in the
 * settings file beside the port. Identifiers from the system go through usbAdapter, which brings
 * them to the form that parseAdapter gives for stored text, so the two can be compared with ==.
 * Loading reads the current file, while saving sets port and adapter in a single change.
 */
#include "settings/adapterkey.h"

#include "settings/profilefile.h"

#include <cctype>
#include <cstdio>

namespace vorlane {

namespace {

constexpr const char *AdapterKey = "Adapter";

// Raising the digits to upper case lets a value typed as "1a86" equal the "1A86" that usbAdapter
// prints.
std::optional<std::string> hexField(const std::string &text)
{
    if (text.size() != 4)
        return std::nullopt;
    std::string upper;
    for (unsigned char c : text) {
        if (!std::isxdigit(c))
            return std::nullopt;
        upper += char(std::toupper(c));
    }
    return upper;
}

// A serial number as the profile calls keep it: the calls trim blanks and drop one pair of
// quotes around a value, and a line ends at CR or LF, so such characters would not come back.
std::string storableSerial(const std::string &serial)
{
    std::string kept;
    for (unsigned char c : serial)
        if (c > 0x20 && c < 0x7f && c != '"' && c != '\'')
            kept += char(c);
    // The cut comes after the filter, so the 64 counts kept characters only.
    return kept.substr(0, 64);
}

} // namespace

std::optional<AdapterIdentity> parseAdapter(const std::string &text)
{
    const auto first = text.find(':');
    if (first == std::string::npos)
        return std::nullopt;
    // Only the first two colons divide the text, so a serial may hold colons itself; "1A86:7523:"
    // gives an empty serial, "1A86:7523" is refused.
    const auto second = text.find(':', first + 1);
    if (second == std::string::npos)
        return std::nullopt;
    const auto vendor = hexField(text.substr(0, first));
    const auto product = hexField(text.substr(first + 1, second - first - 1));
    if (!vendor || !product)
        return std::nullopt;
    return AdapterIdentity { *vendor, *product, text.substr(second + 1) };
}

std::string adapterText(const AdapterIdentity &adapter)
{
    return adapter.vendor + ":" + adapter.product + ":" + adapter.serial;
}

std::optional<AdapterIdentity> usbAdapter(int vendor, int product, const std::string &serial)
{
    // Within this range %04X prints exactly the four digits hexField demands: 1027 becomes "0403".
    if (vendor < 0 || vendor > 0xffff || product < 0 || product > 0xffff)
        return std::nullopt;
    char vendorText[8];
    char productText[8];
    std::snprintf(vendorText, sizeof vendorText, "%04X", unsigned(vendor));
    std::snprintf(productText, sizeof productText, "%04X", unsigned(product));
    return AdapterIdentity { vendorText, productText, storableSerial(serial) };
}

std::optional<AdapterIdentity> LoadAdapter(const SettingsLocation &location)
{
    const auto file = ProfileFile::read(location.current());
    if (!file)
        return std::nullopt;
    const auto value = file->value(SettingsSection, AdapterKey);
    return value ? parseAdapter(*value) : std::nullopt;
}

bool SaveLinkPort(const SettingsLocation &location, const std::optional<std::string> &port,
    const std::optional<AdapterIdentity> &adapter, std::string *reason)
{
    return changeSettingsFile(
        location,
        [&](ProfileFile &file) {
            if (port)
                file.setValue(SettingsSection, PortKey, ProfileFile::singleLine(*port));
            // Without an adapter the emptied key replaces the earlier identity, and parseAdapter
            // then finds no colon in it.
            file.setValue(
                SettingsSection, AdapterKey, adapter ? adapterText(*adapter) : std::string());
        },
        reason);
}

} // namespace vorlane
