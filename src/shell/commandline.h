#pragma once

#include <optional>

namespace vorlane {

// "--help" and "--version": answered before anything else of the program runs (no lock, no
// window, no line), printed on standard output, or on Windows, where a program with windows
// has no console, shown in a message box. The exit status to end with, or nothing when the
// program is to start as usual. Other arguments are left to the toolkit and otherwise ignored.
std::optional<int> answerCommandLine(int &argc, char **argv);

} // namespace vorlane
