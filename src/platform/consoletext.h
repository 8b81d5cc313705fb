#pragma once

#include <QString>

namespace vorlane {

// The lines that the program writes to stderr carry texts from outside: a port that the user
// typed or that Settings.ini holds, a system's reason. A control character among them would act
// on the terminal instead of being read (ESC starts an escape sequence, BEL rings, U+202E turns
// the rest of the line around, a line break starts a line that the program never wrote). Each
// such character is shown as its code instead: "\x1b", "\x07", "\u202e".
QString escapedForConsole(const QString &text);

// From now on every message of the program (qWarning and the like) passes through
// escapedForConsole on its way to whatever writes it: stderr, the system's log, a debugger.
void escapeConsoleMessages();

} // namespace vorlane
