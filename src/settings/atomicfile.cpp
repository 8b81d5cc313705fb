#include "settings/atomicfile.h"

#include "settings/filecalls.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <system_error>

namespace vorlane {

namespace {

namespace fs = std::filesystem;
using namespace filecalls;

std::string errnoText()
{
    return std::error_code(errno, std::generic_category()).message();
}

// The room that limitRoomForTesting() leaves, if any.
std::optional<std::uintmax_t> &testRoom()
{
    static std::optional<std::uintmax_t> room;
    return room;
}

// Writes bytes at offset; a disk without room for them all takes what fits and fails.
bool writeAt(int fd, std::uintmax_t offset, const std::string &bytes)
{
    if (!seekTo(fd, offset))
        return false;
    const std::optional<std::uintmax_t> room = testRoom();
    if (!room || offset + bytes.size() <= *room)
        return writeAll(fd, bytes);
    const std::size_t fits = offset < *room ? static_cast<std::size_t>(*room - offset) : 0;
    if (writeAll(fd, bytes.substr(0, fits)))
        errno = ENOSPC;
    return false;
}

// The part of the new content beyond the old file's end goes there first and is flushed, so the
// room is taken before any old byte is overwritten.
bool reserve(int fd, std::uintmax_t oldSize, const std::string &bytes)
{
    return writeAt(fd, oldSize, bytes.substr(static_cast<std::size_t>(oldSize))) && flushToDisk(fd);
}

// Lengthening a file with ftruncate or _chsize_s reserves no room: the blocks are taken for
// real, by the file system where it can, else by writing the lengthened tail.
bool reserveRoom(int fd, std::uintmax_t oldSize, const std::string &bytes)
{
    Allocation allocation = Allocation::Failed;
    if (!testRoom() || bytes.size() <= *testRoom())
        allocation = allocate(fd, bytes.size());
    else
        errno = ENOSPC;
    switch (allocation) {
    case Allocation::Done:
        return true;
    case Allocation::Failed:
        return false;
    case Allocation::Unsupported:
        break;
    }
    return reserve(fd, oldSize, bytes);
}

// A name beside the target that no other writer uses at the same time; the exclusive create
// settles any collision.
fs::path temporaryName(const fs::path &target, unsigned attempt)
{
    static std::atomic<unsigned long long> counter { 0 };
    const auto ticks = static_cast<unsigned long long>(
        std::chrono::steady_clock::now().time_since_epoch().count());
    const unsigned long long tag = ticks ^ (counter.fetch_add(1) * 0x9e3779b97f4a7c15ull) ^ attempt;
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".%08llx.tmp", tag & 0xffffffffull);
    fs::path name = target;
    name += suffix;
    return name;
}

// A save that is killed between creating its temporary file and renaming it leaves that file
// behind. A save takes far less than this, so by then no live writer owns the file any more.
constexpr auto StaleAfter = std::chrono::minutes(1);

// True for a name that temporaryName() gives for target: target + ".xxxxxxxx.tmp", in hex.
bool isTemporaryOf(const std::string &name, const std::string &target)
{
    constexpr std::size_t tagLength = 8;
    const std::string suffix = ".tmp";
    if (name.size() != target.size() + 1 + tagLength + suffix.size()
        || name.compare(0, target.size(), target) != 0 || name[target.size()] != '.'
        || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        return false;
    const auto tag = name.begin() + std::ptrdiff_t(target.size() + 1);
    return std::all_of(tag, tag + tagLength,
        [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Removes the stale temporary files of earlier saves of target. Nothing here may fail a save.
void removeStaleTemporaries(const fs::path &target)
{
    try {
        const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
        const std::string targetName = target.filename().string();
        const auto now = fs::file_time_type::clock::now();
        std::error_code error;
        for (fs::directory_iterator it(folder, error), end; !error && it != end;
             it.increment(error)) {
            if (!isTemporaryOf(it->path().filename().string(), targetName))
                continue;
            std::error_code entryError;
            if (!fs::is_regular_file(it->symlink_status(entryError)) || entryError)
                continue;
            const auto written = fs::last_write_time(it->path(), entryError);
            if (!entryError && now - written > StaleAfter)
                fs::remove(it->path(), entryError);
        }
    } catch (...) { }
}

// The write for a folder without room for a temporary file: the room for a longer content is
// taken first (so a full disk stops the write before it has changed a byte, and the file is cut
// back to its old length), then the new content goes over the old one, the file is cut to the
// new length and flushed. touched: a failure came after the old content was changed.
bool writeInPlace(const fs::path &target, std::uintmax_t oldSize, const std::string &bytes,
    std::string &reason, bool &touched)
{
    const int fd = openExisting(target);
    if (fd < 0) {
        reason = errnoText();
        return false;
    }
    if (bytes.size() > oldSize && !reserveRoom(fd, oldSize, bytes)) {
        reason = errnoText();
        touched = !(resize(fd, oldSize) && flushToDisk(fd));
        closeFile(fd);
        return false;
    }
    touched = true;
    const bool written = writeAt(fd, 0, bytes) && resize(fd, bytes.size()) && flushToDisk(fd);
    if (!written)
        reason = errnoText();
    const bool closed = closeFile(fd);
    if (written && !closed)
        reason = errnoText();
    return written && closed;
}

bool isAccessDenied(int error)
{
    return error == EACCES || error == EPERM || error == EROFS;
}

} // namespace

void limitRoomForTesting(std::optional<std::uintmax_t> bytes)
{
    testRoom() = bytes;
}

bool canWriteFile(const std::string &path)
{
    const fs::path target = resolveLinks(fs::path(path));
    std::error_code error;
    const fs::file_status status = fs::status(target, error);
    constexpr auto anyWrite
        = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    if (error || !fs::is_regular_file(status)
        || (status.permissions() & anyWrite) == fs::perms::none)
        return false;
    const int fd = openExisting(target);
    if (fd < 0)
        return false;
    closeFile(fd);
    return true;
}

bool canCreateFileIn(const std::string &folder)
{
    try {
        const fs::path probe = temporaryName(fs::path(folder) / "Settings.ini", 0);
        const int fd = openNew(probe, fs::perms::owner_read | fs::perms::owner_write);
        if (fd < 0)
            return false;
        closeFile(fd);
        std::error_code error;
        fs::remove(probe, error);
        return true;
    } catch (...) {
        return false;
    }
}

bool writeFileAtomically(const std::string &path, const std::string &bytes, std::string *reason)
{
    std::string why;
    bool touched = false;
    const bool done = [&]() -> bool {
        fs::path temporary;
        int fd = -1;
        try {
            const fs::path target = resolveLinks(fs::path(path));
            std::error_code statError;
            const fs::file_status old = fs::status(target, statError);
            const bool replacing = !statError && fs::exists(old);
            constexpr auto anyWrite
                = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
            if (replacing && (old.permissions() & anyWrite) == fs::perms::none) {
                // Read-only, as the user wants it; renaming over it would ignore that.
                why = "the file is read-only";
                return false;
            }

            // A new file gets what any new file of the user's gets: read and write for all,
            // less the umask.
            const fs::perms mode = replacing ? old.permissions() : newFileMode();
            int openError = 0;
            for (unsigned attempt = 0; attempt < 100 && fd < 0; ++attempt) {
                const fs::path candidate = temporaryName(target, attempt);
                fd = openNew(candidate, mode);
                openError = errno;
                if (fd >= 0)
                    temporary = candidate;
                else if (openError != EEXIST)
                    break;
            }
            if (fd < 0) {
                // A folder the user may not write, holding a file the user may: what the
                // Windows profile calls would write in place, so do we.
                if (replacing && fs::is_regular_file(old) && isAccessDenied(openError)) {
                    std::error_code sizeError;
                    const std::uintmax_t oldSize = fs::file_size(target, sizeError);
                    if (sizeError) {
                        why = sizeError.message();
                        return false;
                    }
                    return writeInPlace(target, oldSize, bytes, why, touched);
                }
                why = std::error_code(openError, std::generic_category()).message();
                return false;
            }

            const bool written = writeAt(fd, 0, bytes) && flushToDisk(fd);
            if (!written)
                why = errnoText();
            const bool closed = closeFile(fd);
            if (written && !closed)
                why = errnoText();
            fd = -1;
            std::error_code error;
            if (written && closed) {
                bool heldOpen = false;
                if (replaceFile(temporary, target, why, heldOpen)) {
                    syncFolder(target.parent_path());
                    removeStaleTemporaries(target);
                    return true;
                }
                if (heldOpen && replacing) {
                    // The new content is whole in the temporary file; it goes over the old one.
                    std::error_code sizeError;
                    const std::uintmax_t oldSize = fs::file_size(target, sizeError);
                    fs::remove(temporary, error);
                    temporary.clear();
                    if (sizeError) {
                        why = sizeError.message();
                        return false;
                    }
                    return writeInPlace(target, oldSize, bytes, why, touched);
                }
            }
            fs::remove(temporary, error);
            return false;
        } catch (const std::exception &e) {
            why = e.what();
        } catch (...) {
            why = "unknown error";
        }
        if (fd >= 0)
            closeFile(fd);
        if (!temporary.empty()) {
            std::error_code error;
            fs::remove(temporary, error);
        }
        return false;
    }();
    if (!done && reason) {
        *reason = why.empty() ? std::string("unknown error") : why;
        *reason
            += touched ? "; the file may hold part of the new settings" : "; the file is unchanged";
    }
    return done;
}

} // namespace vorlane
