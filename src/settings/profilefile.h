#pragma once

#include <optional>
#include <string>

namespace vorlane {

// An initialization file read and written with the rules of the Windows profile calls:
// - a UTF-8 or UTF-16 byte-order mark makes the file Unicode text, which reaches the program in
//   the system's 8-bit encoding; a file without one is bytes;
// - a line ends at CR, LF or any run of them; blanks (space, tab, VT, FF, ^Z) around a line,
//   a name or a value do not count, and blank lines are skipped;
// - "[name]" starts a section, the name running to the last "]" on the line; keys before the
//   first section belong to a section with an empty name;
// - every other line is a key, a comment (";...") too: the name up to the first "=", the value
//   after it; a line without "=" is a key without a value, which reads as absent;
// - names are compared without case; only the first section of a name is searched, and in it
//   the first key of a name counts;
// - one pair of matching quotes around a value is removed, and a value is cut to 254
//   characters.
// Setting a value replaces it in place, adds a missing key after the last key of its section
// (comments after it stay last) and a missing section at the end of the file; every other line
// keeps its bytes, and the file keeps its encoding.
class ProfileFile
{
public:
    static constexpr std::size_t MaxValueLength = 254;

    enum class Encoding { Bytes, Utf8, Utf16LittleEndian, Utf16BigEndian };

    ProfileFile() = default;
    // The file's bytes as they are on disk, byte-order mark included.
    explicit ProfileFile(const std::string &bytes);

    // Settings files are small; anything larger is not one.
    static constexpr std::size_t MaxFileSize = 1 << 20;

    // The whole file as bytes; an absent file gives an empty profile. A file that is there but
    // cannot be read whole (no regular file, unreadable, too large) gives nothing, so that a
    // save never replaces what it could not read.
    static std::optional<ProfileFile> read(const std::string &path);

    // Names and values in the system's 8-bit encoding.
    std::optional<std::string> value(const std::string &section, const std::string &key) const;
    void setValue(const std::string &section, const std::string &key, const std::string &value);

    // The file as it goes to disk.
    std::string bytes() const;
    Encoding encoding() const { return m_encoding; }

    // A name or value as setValue stores it: a CR, LF or NUL would start a new line (or end the
    // text) in the file and so plant keys or sections that were never set; each becomes a blank.
    static std::string singleLine(std::string text);

private:
    // The file's text without its byte-order mark: its own bytes, or UTF-8 for a UTF-16 file.
    std::string m_text;
    Encoding m_encoding = Encoding::Bytes;
    std::string m_oddByte; // the last byte of a UTF-16 file of odd length, kept as it was
};

} // namespace vorlane
