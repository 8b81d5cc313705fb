/*
 * Converts text between UTF-8 and the ANSI code page, with UTF-16 as the step between. The two
 * public functions copy unit by unit between char16_t and wchar_t strings, which loses nothing
 * because both types are 16 bits wide on Windows.
 */
#include "settings/ansitext_win.h"
#include "settings/systemtext.h"

#include <windows.h>

// The ANSI code page, through the system's own conversions.

namespace vorlane {

std::string ansiFromWide(const std::wstring &text)
{
    // The Windows calls fail on a length of 0, so empty text never reaches them.
    if (text.empty())
        return {};
    const int size = WideCharToMultiByte(
        CP_ACP, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
    // A failed measuring call gives 0, and the result is then empty.
    std::string out(size > 0 ? std::size_t(size) : 0, '\0');
    if (size > 0)
        WideCharToMultiByte(
            CP_ACP, 0, text.data(), int(text.size()), out.data(), size, nullptr, nullptr);
    return out;
}

std::wstring wideFromAnsi(const std::string &text)
{
    if (text.empty())
        return {};
    const int size = MultiByteToWideChar(CP_ACP, 0, text.data(), int(text.size()), nullptr, 0);
    std::wstring out(size > 0 ? std::size_t(size) : 0, L'\0');
    if (size > 0)
        MultiByteToWideChar(CP_ACP, 0, text.data(), int(text.size()), out.data(), size);
    return out;
}

std::string systemFromUnicode(const std::string &utf8)
{
    const std::u16string wide = utf16FromUtf8(utf8);
    return ansiFromWide(std::wstring(wide.begin(), wide.end()));
}

std::string unicodeFromSystem(const std::string &text)
{
    const std::wstring wide = wideFromAnsi(text);
    return utf8FromUtf16(std::u16string(wide.begin(), wide.end()));
}

} // namespace vorlane
