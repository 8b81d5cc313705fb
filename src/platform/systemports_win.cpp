/*
 * Collects the communication ports from two places: the devices present in the Ports class, then
 * the SERIALCOMM registry values, which add only names not yet in the list. For a class device,
 * the name comes from its registry key, the USB identity from its own identifier or one above it,
 * and the description from the friendly name and that identity. Listed names are put in upper
 * case, and sameName() ignores case besides. Texts arrive from the system as wide strings and are
 * converted to ANSI ones on their way into PortInfo.
 */
#include "platform/systemports.h"

#include "platform/portname.h"
#include "settings/ansitext_win.h"

#include <windows.h>

#include <cfgmgr32.h>
#include <setupapi.h>

#include <cwctype>
#include <string>
#include <vector>

namespace vorlane {

namespace {

// The device class of serial and parallel ports ("Ports"), as the system's headers name it
// GUID_DEVCLASS_PORTS.
const GUID PortsClass
    = { 0x4d36e978, 0xe325, 0x11ce, { 0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18 } };

bool startsWith(const std::wstring &text, const wchar_t *prefix)
{
    return text.rfind(prefix, 0) == 0;
}

std::wstring upper(std::wstring text)
{
    for (wchar_t &c : text)
        c = wchar_t(std::towupper(c));
    return text;
}

std::wstring portNameOf(HDEVINFO set, SP_DEVINFO_DATA &device)
{
    HKEY key = SetupDiOpenDevRegKey(set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_QUERY_VALUE);
    // This call reports failure with INVALID_HANDLE_VALUE, unlike RegOpenKeyExW, so a null test
    // would not catch it.
    if (key == INVALID_HANDLE_VALUE)
        return {};
    wchar_t buffer[64] = {};
    // Registry text may lack its closing null. Offering 126 of the buffer's 128 bytes keeps the
    // last, zeroed character as the end of the string.
    DWORD size = sizeof buffer - sizeof(wchar_t);
    DWORD type = 0;
    std::wstring name;
    if (RegQueryValueExW(key, L"PortName", nullptr, &type, reinterpret_cast<BYTE *>(buffer), &size)
            == ERROR_SUCCESS
        && type == REG_SZ)
        name = buffer;
    RegCloseKey(key);
    return name;
}

std::wstring friendlyName(HDEVINFO set, SP_DEVINFO_DATA &device)
{
    wchar_t buffer[256] = {};
    // Without a friendly name the device description serves. A text too long for the buffer fails
    // the call too, so it is passed over, not cut short.
    if (!SetupDiGetDeviceRegistryPropertyW(set, &device, SPDRP_FRIENDLYNAME, nullptr,
            reinterpret_cast<BYTE *>(buffer), sizeof buffer - sizeof(wchar_t), nullptr)
        && !SetupDiGetDeviceRegistryPropertyW(set, &device, SPDRP_DEVICEDESC, nullptr,
            reinterpret_cast<BYTE *>(buffer), sizeof buffer - sizeof(wchar_t), nullptr))
        return {};
    std::wstring name = buffer;
    // "USB-SERIAL CH340 (COM7)": the port's name is shown beside it already.
    if (const auto open = name.rfind(L" ("); open != std::wstring::npos && name.back() == L')')
        name.erase(open);
    return name;
}

std::wstring deviceId(DEVINST device)
{
    wchar_t buffer[MAX_DEVICE_ID_LEN + 1] = {};
    if (CM_Get_Device_IDW(device, buffer, MAX_DEVICE_ID_LEN, 0) != CR_SUCCESS)
        return {};
    return buffer;
}

// The four hexadecimal digits after `tag` ("VID_") in a device identifier, or -1.
int hexAfter(const std::wstring &id, const wchar_t *tag)
{
    const auto at = id.find(tag);
    // Counts four characters for the tag and four for the digits, so a tag must be exactly four
    // characters long. With "VID_" found at 4, the identifier needs at least 12 characters.
    if (at == std::wstring::npos || id.size() < at + 4 + 4)
        return -1;
    const std::wstring digits = id.substr(at + 4, 4);
    // wcstol stops at the first character it cannot use: without this check "1A8&" would pass as
    // 0x1A8.
    for (wchar_t c : digits)
        if (!std::iswxdigit(c))
            return -1;
    return int(std::wcstol(digits.c_str(), nullptr, 16));
}

// The USB device behind a port: its own identifier ("USB\VID_1A86&PID_7523\5&2A1C&0&2") or that
// of the device above it (a driver's own bus, "FTDIBUS\...", or one interface of a composite
// device, "...&MI_00"). The last part is the serial number unless the system made it up (it
// then holds "&").
std::optional<AdapterIdentity> usbIdentity(DEVINST device)
{
    DEVINST at = device;
    // Looks at the device itself, its parent and its grandparent, then gives up. An interface of a
    // composite device ("&MI_") is passed over because the whole device above it carries the
    // serial number.
    for (int depth = 0; depth < 3; ++depth) {
        const std::wstring id = upper(deviceId(at));
        if (startsWith(id, L"USB\\") && id.find(L"&MI_") == std::wstring::npos) {
            const int vendor = hexAfter(id, L"VID_");
            const int product = hexAfter(id, L"PID_");
            const auto last = id.rfind(L'\\');
            // Read again because id is in upper case, while a serial number must keep its own
            // case. If the only backslash is the one after "USB", last is 3 and what follows it is
            // no serial number, so it is cleared.
            std::wstring serial = deviceId(at).substr(last + 1);
            if (serial.find(L'&') != std::wstring::npos || last <= 4)
                serial.clear();
            return usbAdapter(vendor, product, ansiFromWide(serial));
        }
        DEVINST parent = 0;
        if (CM_Get_Parent(&parent, at, 0) != CR_SUCCESS)
            break;
        at = parent;
    }
    return std::nullopt;
}

std::string describe(const std::wstring &friendly, const std::optional<AdapterIdentity> &adapter)
{
    if (!adapter)
        return friendly.empty() ? std::string("serial port") : ansiFromWide(friendly);
    return systemports::usbDescription(*adapter, ansiFromWide(friendly));
}

bool isComName(const std::wstring &name)
{
    // A bare "COM" is refused, as is "LPT1"; "com7" passes, whatever its case. What follows the
    // prefix is not checked.
    return name.size() > 3 && _wcsnicmp(name.c_str(), L"COM", 3) == 0;
}

// Ports the system has started a driver for but lists in no device class (older drivers; Wine).
void addSerialComm(std::vector<PortInfo> &ports)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(
            HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_QUERY_VALUE, &key)
        != ERROR_SUCCESS)
        return;
    for (DWORD i = 0;; ++i) {
        wchar_t valueName[256] = {};
        // RegEnumValueW overwrites both sizes with the lengths it found, so they are set anew for
        // each value. Both leave room for a closing null.
        DWORD nameSize = 255;
        wchar_t data[64] = {};
        DWORD dataSize = sizeof data - sizeof(wchar_t);
        DWORD type = 0;
        const LONG result = RegEnumValueW(key, i, valueName, &nameSize, nullptr, &type,
            reinterpret_cast<BYTE *>(data), &dataSize);
        if (result == ERROR_NO_MORE_ITEMS)
            break;
        if (result != ERROR_SUCCESS || type != REG_SZ || !isComName(data))
            continue;
        // Upper case as in listed(), so both sources give a port the same spelling.
        const std::string name = ansiFromWide(upper(data));
        bool known = false;
        // The list grows as the loop runs, so a name that stands under two values is also added
        // just once.
        for (const PortInfo &p : ports)
            known = known || systemports::sameName(p.name, name);
        if (!known) {
            PortInfo info;
            info.name = name;
            info.description = "serial port";
            ports.push_back(std::move(info));
        }
    }
    RegCloseKey(key);
}

} // namespace

namespace systemports {

std::vector<PortInfo> listed()
{
    std::vector<PortInfo> ports;
    // DIGCF_PRESENT leaves out devices the system only remembers, such as an unplugged adapter
    // with its old COM number. If the call fails, the list still gets the SERIALCOMM ports.
    HDEVINFO set = SetupDiGetClassDevsW(&PortsClass, nullptr, nullptr, DIGCF_PRESENT);
    if (set != INVALID_HANDLE_VALUE) {
        SP_DEVINFO_DATA device {};
        // The SetupAPI checks this size and refuses the structure when it is not set.
        device.cbSize = sizeof device;
        for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &device); ++i) {
            const std::wstring name = portNameOf(set, device);
            if (!isComName(name))
                continue; // a printer port
            PortInfo info;
            info.name = ansiFromWide(upper(name));
            info.adapter = usbIdentity(device.DevInst);
            info.description = describe(friendlyName(set, device), info.adapter);
            ports.push_back(std::move(info));
        }
        SetupDiDestroyDeviceInfoList(set);
    }
    // Runs last so that a port found in both places keeps the entry with the adapter and the
    // fuller description.
    addSerialComm(ports);
    return ports;
}

std::optional<PortInfo> unlisted(const std::string &)
{
    return std::nullopt;
}

std::string nameOf(const std::string &port)
{
    const auto name = systemPortName(PortSetting(port));
    return name ? name->toLocal8Bit().toStdString() : std::string();
}

bool surelyAbsent(const std::string &name)
{
    wchar_t target[1024];
    // Looks the name up without opening the port, so one held by another program still counts as
    // there. A failure for another reason, such as a target too long for the buffer, does not
    // prove absence and gives false.
    if (QueryDosDeviceW(wideFromAnsi(name).c_str(), target, 1024) != 0)
        return false;
    return GetLastError() == ERROR_FILE_NOT_FOUND;
}

bool sameName(const std::string &a, const std::string &b)
{
    return a.size() == b.size() && _stricmp(a.c_str(), b.c_str()) == 0;
}

} // namespace systemports

} // namespace vorlane
