#pragma once

#include <string>

namespace vorlane {

// Text between the system's wide characters and its ANSI code page, through the system's own
// conversions; a character that the code page lacks becomes its substitute ("?"). Windows only.
std::string ansiFromWide(const std::wstring &text);
std::wstring wideFromAnsi(const std::string &text);

} // namespace vorlane
