#include "settings/systemtext.h"

#include <windows.h>

// The ANSI code page, through the system's own conversions.

namespace vorlane {

std::string systemFromUnicode(const std::string &utf8)
{
    const std::u16string wide = utf16FromUtf8(utf8);
    if (wide.empty())
        return {};
    const auto *w = reinterpret_cast<const wchar_t *>(wide.data());
    const int size
        = WideCharToMultiByte(CP_ACP, 0, w, int(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string out(size > 0 ? std::size_t(size) : 0, '\0');
    if (size > 0)
        WideCharToMultiByte(CP_ACP, 0, w, int(wide.size()), out.data(), size, nullptr, nullptr);
    return out;
}

std::string unicodeFromSystem(const std::string &text)
{
    if (text.empty())
        return {};
    const int size = MultiByteToWideChar(CP_ACP, 0, text.data(), int(text.size()), nullptr, 0);
    std::wstring wide(size > 0 ? std::size_t(size) : 0, L'\0');
    if (size > 0)
        MultiByteToWideChar(CP_ACP, 0, text.data(), int(text.size()), wide.data(), size);
    return utf8FromUtf16(std::u16string(wide.begin(), wide.end()));
}

} // namespace vorlane
