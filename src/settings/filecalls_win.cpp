#include "settings/filecalls.h"

#include <algorithm>
#include <system_error>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

namespace vorlane::filecalls {

namespace fs = std::filesystem;

fs::perms newFileMode()
{
    return fs::perms::all;
}

// The system keeps no mode beyond read-only, and read-only files are never replaced.
int openNew(const fs::path &path, fs::perms)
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

int openExisting(const fs::path &path)
{
    return _wopen(path.c_str(), _O_WRONLY | _O_BINARY);
}

bool resize(int fd, std::uintmax_t size)
{
    return _chsize_s(fd, static_cast<long long>(size)) == 0;
}

bool seekTo(int fd, std::uintmax_t offset)
{
    return _lseeki64(fd, static_cast<long long>(offset), SEEK_SET) >= 0;
}

// Lengthening a file with _chsize_s reserves no room; the save writes the tail first instead.
Allocation allocate(int, std::uintmax_t)
{
    return Allocation::Unsupported;
}

namespace {

std::string lastError()
{
    return std::error_code(static_cast<int>(GetLastError()), std::system_category()).message();
}

} // namespace

// An editor or a virus scanner may hold the old file open without share-delete.
bool replaceFile(const fs::path &from, const fs::path &to, std::string &reason, bool &heldOpen)
{
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    const DWORD code = GetLastError();
    heldOpen = code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION
        || code == ERROR_LOCK_VIOLATION;
    reason = lastError();
    return false;
}

// The file that the path ends at, through any symbolic links and junctions; the path itself when
// there is no such file yet.
fs::path resolveLinks(const fs::path &path)
{
    const HANDLE file
        = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return path;
    std::wstring name(MAX_PATH, L'\0');
    DWORD length = GetFinalPathNameByHandleW(file, name.data(), DWORD(name.size()), 0);
    if (length >= name.size()) {
        name.resize(length + 1);
        length = GetFinalPathNameByHandleW(file, name.data(), DWORD(name.size()), 0);
    }
    CloseHandle(file);
    if (length == 0 || length >= name.size())
        return path;
    name.resize(length);
    // "\\?\C:\..." for a drive, "\\?\UNC\server\..." for a share.
    if (name.rfind(L"\\\\?\\UNC\\", 0) == 0)
        return fs::path(L"\\\\" + name.substr(8));
    if (name.rfind(L"\\\\?\\", 0) == 0)
        return fs::path(name.substr(4));
    return fs::path(name);
}

} // namespace vorlane::filecalls
