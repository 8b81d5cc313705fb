#pragma once

// A folder of the fuzz target's own for the whole process, removed when the process ends.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <stdlib.h>

namespace vorlane::fuzz {

// Made at the first call under the temporary folder, or in memory (/dev/shm) when inMemory and
// the machine has it: a save flushes to disk, which is slow elsewhere.
inline const std::filesystem::path &scratchFolder(const char *name, bool inMemory = false)
{
    namespace fs = std::filesystem;
    static const fs::path path = [name, inMemory] {
        std::error_code error;
        const fs::path base = inMemory && fs::is_directory("/dev/shm", error)
            ? fs::path("/dev/shm")
            : fs::temp_directory_path();
        std::string pattern = (base / (std::string(name) + "-XXXXXX")).string();
        if (!mkdtemp(pattern.data())) {
            std::fprintf(stderr, "%s: no temporary folder\n", name);
            std::abort();
        }
        return fs::path(pattern);
    }();
    // Registered once path is made, so it runs before path itself is destroyed at exit.
    static const bool removedAtExit = std::atexit([] {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }) == 0;
    (void)removedAtExit;
    return path;
}

} // namespace vorlane::fuzz
