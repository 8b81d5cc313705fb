#pragma once

#include <QString>

#include <functional>

namespace vorlane {

// Shows the answer to the command line (the help, the version, or what was wrong with it) the
// way the system's users meet it: on Windows, where the program has no console, in a message
// box; elsewhere on standard output, or standard error for an error, without a display. text is
// called once the application object exists (it may need the program's folder).
void showCommandLineAnswer(
    int &argc, char **argv, bool isError, const std::function<QString()> &text);

} // namespace vorlane
