#include "settings/settingsfile.h"

#include "common/variables.h"
#include "settings/profilefile.h"

namespace vorlane {

namespace {

constexpr const char *Section = "Port";
constexpr const char *PortKey = "COM";
constexpr const char *SpeedKey = "Speed";

} // namespace

std::string settingsFilePath(const std::string &programFolder)
{
    return programFolder + "/Settings.ini";
}

void LoadSettings(Variables &vars, const std::string &settingsPath)
{
    const ProfileFile file = ProfileFile::read(settingsPath).value_or(ProfileFile());
    vars.Port = file.value(Section, PortKey).value_or(DefaultPort);
    vars.Speed = file.value(Section, SpeedKey).value_or(DefaultSpeed);
}

void SaveSettings(Variables &vars, const std::string &settingsPath)
{
    // Both keys go into one new copy of the file, so it never holds the new port with the old
    // speed. An empty value is kept as "COM=", which reads back empty.
    vars.Port = ProfileFile::singleLine(vars.Port);
    vars.Speed = ProfileFile::singleLine(vars.Speed);
    // A file that is there but cannot be read stays as it is: writing would lose what it holds.
    std::optional<ProfileFile> file = ProfileFile::read(settingsPath);
    if (!file)
        return;
    file->setValue(Section, PortKey, vars.Port);
    file->setValue(Section, SpeedKey, vars.Speed);
    writeFileAtomically(settingsPath, file->bytes());
}

} // namespace vorlane
