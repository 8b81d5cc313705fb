#pragma once

#include <string>

namespace vorlane {

struct Variables;

// Settings.ini in the program's folder, section "Port", keys "COM" and "Speed".
std::string settingsFilePath(const std::string &programFolder);

inline constexpr const char *DefaultPort = "2";
inline constexpr const char *DefaultSpeed = "38400";

// Port from key "COM", then Speed from key "Speed"; the defaults for an absent file or key.
// Never creates the file.
void LoadSettings(Variables &vars, const std::string &settingsPath);
// Port to key "COM", then Speed to key "Speed". A file that cannot be written is not reported:
// the variables keep their values.
void SaveSettings(Variables &vars, const std::string &settingsPath);

} // namespace vorlane
