#pragma once

#include "settings/settingsfile.h"

#include <optional>

namespace vorlane {

// The command line, answered before anything else of the program runs (no lock, no window, no
// line) and without a display: "--help" and "--version" are printed on standard output, and
// anything the program does not know ends it with the usage on standard error and status 2.
// On Windows, where a program with windows has no console, both are shown in a message box.
// The toolkit's own options (-platform, -style, ...) are left to the toolkit. The exit status
// to end with, or nothing when the program is to start as usual.
std::optional<int> answerCommandLine(int &argc, char **argv);

// Where this copy of the program keeps its settings (see chooseSettingsLocation). Needs the
// application object.
SettingsLocation programSettingsLocation();

} // namespace vorlane
