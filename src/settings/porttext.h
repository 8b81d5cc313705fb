#pragma once

#include <optional>
#include <string>

namespace vorlane {

// The rules for the text of the Port setting, shared by the settings dialog, the line and the
// windows.

// Port text as a port number: optional blanks, an optional sign and decimal digits that fit in
// a signed 16-bit integer. Anything else is no number.
std::optional<int> parsePortNumber(const std::string &text);

// True for the text of an absolute device path ("/dev/ttyUSB0"), which names a device directly
// on systems that have such paths.
bool isDevicePath(const std::string &text);

} // namespace vorlane
