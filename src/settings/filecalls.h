#pragma once

// The file system's calls that a save needs, one implementation per system
// (filecalls_posix.cpp, filecalls_win.cpp). Failures leave the reason in errno, or in the
// text they return, as each call says.

#include <cstdint>
#include <filesystem>
#include <string>

namespace vorlane::filecalls {

// The mode a new file of the user's gets (POSIX: 0666 less the umask; Windows keeps none).
std::filesystem::perms newFileMode();
// A new file opened for writing, with the given mode from its first byte; -1 when it cannot be
// made (errno EEXIST when the name is taken).
int openNew(const std::filesystem::path &path, std::filesystem::perms mode);
// An existing file opened for writing in place, not through a symbolic link.
int openExisting(const std::filesystem::path &path);
bool writeAll(int fd, const std::string &bytes);
bool flushToDisk(int fd);
bool closeFile(int fd);
bool resize(int fd, std::uintmax_t size);
bool seekTo(int fd, std::uintmax_t offset);

// Takes the disk's room for a file of this size without writing it.
enum class Allocation { Done, Unsupported, Failed };
Allocation allocate(int fd, std::uintmax_t size);

// Puts from in the place of to in one step. heldOpen: to could not be replaced because another
// program holds it open without letting it be deleted; it can still be written over.
bool replaceFile(const std::filesystem::path &from, const std::filesystem::path &to,
    std::string &reason, bool &heldOpen);
// Makes a rename in the folder last; a folder that cannot be synced changes nothing.
void syncFolder(const std::filesystem::path &folder);
// The file that the path ends at, through any symbolic links.
std::filesystem::path resolveLinks(const std::filesystem::path &path);

} // namespace vorlane::filecalls
