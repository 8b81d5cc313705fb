#include "settings/filecalls.h"

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vorlane::filecalls {

namespace fs = std::filesystem;

fs::perms newFileMode()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return static_cast<fs::perms>(0666 & ~mask);
}

// The file is made with the mode it is to have, before any byte goes into it: a file that
// replaces one of mode 0600 is never readable by others, not even for a moment.
int openNew(const fs::path &path, fs::perms mode)
{
    const auto bits = static_cast<mode_t>(mode & fs::perms::mask);
    int fd;
    do
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, bits);
    while (fd < 0 && errno == EINTR);
    // The umask may have taken bits away (never added any); the old file's mode comes back.
    if (fd >= 0 && ::fchmod(fd, bits) != 0) {
        const int error = errno;
        ::close(fd);
        ::unlink(path.c_str());
        errno = error;
        return -1;
    }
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
// the old name on some file systems.
void syncFolder(const fs::path &folder)
{
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

int openExisting(const fs::path &path)
{
    int fd;
    do
        fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
    while (fd < 0 && errno == EINTR);
    return fd;
}

bool resize(int fd, std::uintmax_t size)
{
    return ::ftruncate(fd, static_cast<off_t>(size)) == 0;
}

bool seekTo(int fd, std::uintmax_t offset)
{
    return ::lseek(fd, static_cast<off_t>(offset), SEEK_SET) >= 0;
}

Allocation allocate(int fd, std::uintmax_t size)
{
    int error;
    do
        error = ::posix_fallocate(fd, 0, static_cast<off_t>(size));
    while (error == EINTR);
    if (error == 0)
        return Allocation::Done;
    if (error == EOPNOTSUPP || error == EINVAL)
        return Allocation::Unsupported;
    errno = error;
    return Allocation::Failed;
}

bool replaceFile(const fs::path &from, const fs::path &to, std::string &reason, bool &heldOpen)
{
    heldOpen = false; // an open file never stops a rename here
    if (::rename(from.c_str(), to.c_str()) == 0)
        return true;
    reason = std::error_code(errno, std::generic_category()).message();
    return false;
}

// The file that the path ends at, through any symbolic links (also one that points to no file
// yet); a loop of links is left as it is and fails later.
fs::path resolveLinks(const fs::path &path)
{
    fs::path target = path;
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code error;
        if (!fs::is_symlink(fs::symlink_status(target, error)) || error)
            return target;
        const fs::path link = fs::read_symlink(target, error);
        if (error)
            return target;
        target = link.is_absolute() ? link : target.parent_path() / link;
    }
    return target;
}

} // namespace vorlane::filecalls
