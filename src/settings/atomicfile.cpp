#include "settings/profilefile.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <system_error>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace vorlane {

namespace {

namespace fs = std::filesystem;

#ifdef _WIN32
int openNew(const fs::path &path)
{
    return _wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
}

bool writeAll(int fd, const std::string &bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const std::size_t chunk = std::min<std::size_t>(bytes.size() - done, 1u << 30);
        const int n = _write(fd, bytes.data() + done, static_cast<unsigned>(chunk));
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool flushToDisk(int fd)
{
    return _commit(fd) == 0;
}

bool closeFile(int fd)
{
    return _close(fd) == 0;
}

void syncFolder(const fs::path &) { }
#else
int openNew(const fs::path &path)
{
    int fd;
    do
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    while (fd < 0 && errno == EINTR);
    return fd;
}

bool writeAll(int fd, const std::string &bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool flushToDisk(int fd)
{
    return ::fsync(fd) == 0;
}

bool closeFile(int fd)
{
    return ::close(fd) == 0;
}

// The rename itself lives in the folder; without this a crash right after it could bring back
// the old name on some file systems. A folder that cannot be synced changes nothing.
void syncFolder(const fs::path &folder)
{
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}
#endif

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

} // namespace

bool writeFileAtomically(const std::string &path, const std::string &bytes)
{
    fs::path temporary;
    int fd = -1;
    try {
        const fs::path target(path);
        std::error_code statError;
        const fs::file_status old = fs::status(target, statError);
        const bool replacing = !statError && fs::exists(old);
        constexpr auto anyWrite
            = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
        if (replacing && (old.permissions() & anyWrite) == fs::perms::none)
            return false; // read-only, as the user wants it; renaming over it would ignore that

        for (unsigned attempt = 0; attempt < 100 && fd < 0; ++attempt) {
            const fs::path candidate = temporaryName(target, attempt);
            fd = openNew(candidate);
            if (fd >= 0)
                temporary = candidate;
            else if (errno != EEXIST)
                break;
        }
        if (fd < 0)
            return false;

        const bool written = writeAll(fd, bytes) && flushToDisk(fd);
        const bool closed = closeFile(fd);
        fd = -1;
        std::error_code error;
        if (written && closed && replacing)
            fs::permissions(temporary, old.permissions() & fs::perms::mask, error);
        if (written && closed && !error) {
            fs::rename(temporary, target, error);
            if (!error) {
                syncFolder(target.parent_path());
                removeStaleTemporaries(target);
                return true;
            }
        }
        fs::remove(temporary, error);
        return false;
    } catch (...) {
        if (fd >= 0)
            closeFile(fd);
        if (!temporary.empty()) {
            std::error_code error;
            fs::remove(temporary, error);
        }
        return false;
    }
}

} // namespace vorlane
