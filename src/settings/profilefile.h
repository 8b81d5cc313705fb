#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vorlane {

// An initialization file read and written with the rules of the Windows profile calls:
// section and key names compared without case, blanks around names and values trimmed, one
// pair of matching quotes around a value removed, the first matching section and key win, a value
// cut to 254 characters, lines that are neither "[section]" nor "key=value" ignored, CRLF and LF
// both read. Setting a value replaces it in place, adds a missing key at the end of its section
// and a missing section at the end of the file; every other line keeps its bytes.
class ProfileFile
{
public:
    static constexpr std::size_t MaxValueLength = 254;

    ProfileFile() = default;
    explicit ProfileFile(std::string bytes);

    // Settings files are small; anything larger is not one.
    static constexpr std::size_t MaxFileSize = 1 << 20;

    // The whole file as bytes; an absent file gives an empty profile. A file that is there but
    // cannot be read whole (no regular file, unreadable, too large) gives nothing, so that a
    // save never replaces what it could not read.
    static std::optional<ProfileFile> read(const std::string &path);

    std::optional<std::string> value(const std::string &section, const std::string &key) const;
    void setValue(const std::string &section, const std::string &key, const std::string &value);

    const std::string &bytes() const { return m_bytes; }

    // A name or value as setValue stores it: a CR, LF or NUL would start a new line (or end the
    // text) in the file and so plant keys or sections that were never set; each becomes a blank.
    static std::string singleLine(std::string text);

private:
    std::string m_bytes;
};

// Replaces the file at path with bytes: a temporary file beside it, flushed to disk, then renamed
// over it, so the file is always either the whole old or the whole new content. The new file
// keeps the old one's permissions; a read-only file (no write permission for anyone) is not
// replaced. Returns false when the file could not be written; the old file is then untouched. After
// a successful write, temporary files that killed writes left beside it are removed once they are
// a minute old.
bool writeFileAtomically(const std::string &path, const std::string &bytes);

} // namespace vorlane
