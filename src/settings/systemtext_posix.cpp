#include "settings/systemtext.h"

// The 8-bit encoding here is UTF-8, as on Debian.

namespace vorlane {

std::string systemFromUnicode(const std::string &utf8)
{
    // UTF-8 holds every character, but not a lone surrogate; and U+FFFD marks what was lost on
    // the way into the file (a byte that was no UTF-8). Both become "?", as on Windows.
    std::u16string wide = utf16FromUtf8(utf8);
    for (std::size_t i = 0; i < wide.size(); ++i) {
        const bool pair = wide[i] >= 0xd800 && wide[i] < 0xdc00 && i + 1 < wide.size()
            && wide[i + 1] >= 0xdc00 && wide[i + 1] < 0xe000;
        if (pair)
            ++i;
        else if ((wide[i] >= 0xd800 && wide[i] < 0xe000) || wide[i] == 0xfffd)
            wide[i] = u'?';
    }
    return utf8FromUtf16(wide);
}

std::string unicodeFromSystem(const std::string &text)
{
    // What is not UTF-8 cannot stand in a Unicode file.
    return utf8FromUtf16(utf16FromUtf8(text));
}

} // namespace vorlane
