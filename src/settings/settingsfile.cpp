/*
 * Chooses which settings file to use, loads port and speed from it and saves them back. Reading
 * goes through SettingsLocation::current, which may give the fallback file, while writing goes to
 * location.file, so the first save carries the fallback's other lines over. SaveSettings hands its
 * edits to changeSettingsFile, which reads, changes and writes the whole file in one pass.
 */
#include "settings/settingsfile.h"

#include "common/variables.h"
#include "settings/atomicfile.h"
#include "settings/profilefile.h"

#include <filesystem>
#include <system_error>

namespace vorlane {

namespace {

namespace fs = std::filesystem;

bool exists(const std::string &path)
{
    std::error_code error;
    // The error_code overload gives false instead of throwing, so a path that cannot be examined
    // counts as absent.
    return !path.empty() && fs::exists(fs::path(path), error);
}

} // namespace

std::string settingsFilePath(const std::string &folder)
{
    return folder + "/Settings.ini";
}

std::string SettingsLocation::current() const
{
    // With neither file there the result is file, which ProfileFile::read takes as an empty
    // profile.
    return !exists(file) && exists(startFrom) ? startFrom : file;
}

SettingsLocation chooseSettingsLocation(
    const std::string &programFolder, const std::string &userFolder)
{
    const std::string beside = settingsFilePath(programFolder);
    const bool usable = exists(beside) ? canWriteFile(beside) : canCreateFileIn(programFolder);
    // Without a user folder the file beside the program is chosen even when it is not usable.
    if (usable || userFolder.empty())
        return SettingsLocation(beside);
    return SettingsLocation(settingsFilePath(userFolder), beside);
}

void LoadSettings(Variables &vars, const SettingsLocation &location)
{
    // A file that cannot be read loads as an empty profile, so both settings get their defaults.
    const ProfileFile file = ProfileFile::read(location.current()).value_or(ProfileFile());
    vars.Port = file.value(SettingsSection, PortKey).value_or(DefaultPort);
    vars.Speed = file.value(SettingsSection, SpeedKey).value_or(DefaultSpeed);
}

bool SaveSettings(Variables &vars, const SettingsLocation &location, std::string *reason)
{
    // Both keys go into one new copy of the file, so it never holds the new port with the old
    // speed. An empty value is kept as "COM=", which reads back empty.
    vars.Port = ProfileFile::singleLine(vars.Port);
    vars.Speed = ProfileFile::singleLine(vars.Speed);
    return changeSettingsFile(
        location,
        [&vars](ProfileFile &file) {
            file.setValue(SettingsSection, PortKey, vars.Port);
            file.setValue(SettingsSection, SpeedKey, vars.Speed);
        },
        reason);
}

bool changeSettingsFile(const SettingsLocation &location,
    const std::function<void(ProfileFile &)> &change, std::string *reason)
{
    const std::string source = location.current();
    std::optional<ProfileFile> file = ProfileFile::read(source);
    if (!file) {
        // The file started from is not replaced, so its content is only missed.
        if (source == location.file) {
            if (reason)
                *reason = "the file cannot be read; it is unchanged";
            return false;
        }
        file = ProfileFile();
    }
    change(*file);
    std::error_code error;
    const fs::path folder = fs::path(location.file).parent_path();
    if (!folder.empty() && !fs::exists(folder, error))
        fs::create_directories(folder, error);
    return writeFileAtomically(location.file, file->bytes(), reason);
}

} // namespace vorlane
