#pragma once

#include "settings/settingsfile.h"

#include <string>

namespace vorlane {

struct Variables;

// Every "COM" removed in one pass from left to right; only the capitals match.
std::string removeComPrefix(const std::string &portBoxText);

// The Port setting that the port box's text gives: a device path as it stands ("COM" may well be
// part of a device's name), any other text with every "COM" removed ("COM5" is port 5).
std::string portFromBox(const std::string &portBoxText);

// What pressing "ОК" in the settings dialog does: take the two boxes' texts, save them, and
// release the start-up (AwaitingSettings, then Searching, cleared). Returns whether the save
// wrote the file (see SaveSettings); the values are taken either way.
bool ConfirmSettings(Variables &vars, const std::string &portBoxText,
    const std::string &speedBoxText, const SettingsLocation &settings,
    std::string *saveFailure = nullptr);

} // namespace vorlane
