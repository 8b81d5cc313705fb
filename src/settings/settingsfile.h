#pragma once

#include <functional>
#include <string>

namespace vorlane {

class ProfileFile;
struct Variables;

// Settings.ini in the given folder, section "Port", keys "COM" and "Speed".
std::string settingsFilePath(const std::string &folder);

// Where the settings are read and saved: one file, and the file to start from while that one
// does not exist yet (the file beside an installed program whose folder the user cannot write).
struct SettingsLocation
{
    SettingsLocation(std::string file, std::string startFrom = {})
        : file(std::move(file))
        , startFrom(std::move(startFrom))
    { }

    std::string file;
    std::string startFrom;

    // The file that holds the settings now.
    std::string current() const;
};

// Beside the program when Settings.ini there can be written, or created (the portable case: a
// build folder, an unpacked zip); otherwise the file in the user's own configuration folder,
// which starts from the file beside the program.
SettingsLocation chooseSettingsLocation(
    const std::string &programFolder, const std::string &userFolder);

inline constexpr const char *DefaultPort = "2";
inline constexpr const char *DefaultSpeed = "38400";

// Port from key "COM", then Speed from key "Speed"; the defaults for an absent file or key.
// Where the settings stand in the file: section [Port], keys "COM" and "Speed".
inline constexpr const char *SettingsSection = "Port";
inline constexpr const char *PortKey = "COM";
inline constexpr const char *SpeedKey = "Speed";

// Never creates the file.
void LoadSettings(Variables &vars, const SettingsLocation &location);
// Port to key "COM", then Speed to key "Speed", into location.file (its folder is created when
// missing). Returns whether the file was written; when not, *reason (if given) says why, and the
// variables keep their values all the same.
bool SaveSettings(Variables &vars, const SettingsLocation &location, std::string *reason = nullptr);

// The one way the settings are saved: change is applied to the lines of the file that holds the
// settings now (or to an empty file), and the result is written to location.file whole, its
// folder made when missing. A file that is there but cannot be read is never replaced: writing
// would lose what it holds. Returns whether the file was written; *reason (if given) says why not.
bool changeSettingsFile(const SettingsLocation &location,
    const std::function<void(ProfileFile &)> &change, std::string *reason);

} // namespace vorlane
