#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vorlane {

// Replaces the file at path with bytes. A symbolic link is followed: the file it points to is
// the one replaced. Normally a temporary file beside it, flushed to disk, is renamed over it,
// so the file is always either the whole old or the whole new content. When no temporary file
// can be made there (a folder the user cannot write) but the file itself can be written, the
// file is written in place: the new content whole, then cut to its length and flushed, never
// emptied first, and only once the room for a longer content has been taken. The file keeps its
// permissions (a new one is the user's alone); a read-only file (no write permission for
// anyone) is not replaced. Returns false when the file could not be written, with the reason in
// *reason when given, which ends by saying whether the old file is unchanged (as it is unless
// the disk failed in the middle of an in-place write). After a successful write, temporary
// files that killed writes left beside it are removed once they are a minute old.
bool writeFileAtomically(
    const std::string &path, const std::string &bytes, std::string *reason = nullptr);

// For tests of a full disk: from now on no file that a save writes may take more than this many
// bytes (as if the disk had no room beyond them); nullopt lifts the limit. Making a file longer
// without writing it still succeeds, as it does on a full disk.
void limitRoomForTesting(std::optional<std::uintmax_t> bytes);

// Whether the existing file at path may be opened for writing (nothing is changed).
bool canWriteFile(const std::string &path);
// Whether a new file can be created in folder: a probe is made there and removed at once.
bool canCreateFileIn(const std::string &folder);

} // namespace vorlane
