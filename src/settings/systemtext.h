#pragma once

#include <string>

namespace vorlane {

// Unicode text of a settings file, held as UTF-8, and the system's 8-bit encoding that the
// program's names and values use (Windows: the ANSI code page; elsewhere UTF-8).

// UTF-16 units to UTF-8; a lone surrogate is kept in the same three-byte form as a pair's half,
// so that a file comes back unchanged.
std::string utf8FromUtf16(const std::u16string &text);
// The reverse; bytes that are not UTF-8 become U+FFFD.
std::u16string utf16FromUtf8(const std::string &text);
// The characters in [begin, end) of the text of a UTF-8 file, decoded as the Windows calls
// decode the file: each broken sequence becomes one U+FFFD (see the definition for what one
// is), and so do surrogates and overlong forms. The text after end counts only where a
// sequence is cut off by the end of the file.
std::u16string utf16FromUtf8File(const std::string &text, std::size_t begin, std::size_t end);

// A character that the 8-bit encoding lacks becomes its substitute, "?" (in the code pages, and
// for U+FFFD and lone surrogates in UTF-8, where those stand for what a file lost on the way).
std::string systemFromUnicode(const std::string &utf8);
std::string unicodeFromSystem(const std::string &text);

} // namespace vorlane
