#pragma once

#include <string>

namespace vorlane {

// Replaces the file at path with bytes. A symbolic link is followed: the file it points to is
// the one replaced. Normally a temporary file beside it, flushed to disk, is renamed over it,
// so the file is always either the whole old or the whole new content. When no temporary file
// can be made there (a folder the user cannot write) but the file itself can be written, the
// file is written in place: the new content whole, then cut to its length and flushed, never
// emptied first. The file keeps its permissions; a read-only file (no write permission for
// anyone) is not replaced. Returns false when the file could not be written, with the reason in
// *reason when given; the old file is then untouched. After a successful write, temporary files
// that killed writes left beside it are removed once they are a minute old.
bool writeFileAtomically(
    const std::string &path, const std::string &bytes, std::string *reason = nullptr);

// Whether the existing file at path may be opened for writing (nothing is changed).
bool canWriteFile(const std::string &path);
// Whether a new file can be created in folder: a probe is made there and removed at once.
bool canCreateFileIn(const std::string &folder);

} // namespace vorlane
