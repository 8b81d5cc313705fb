#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vorlane {

// Text without the blanks and tabs around it.
std::string trimmedBlanks(const std::string &text);

// A whole decimal number from min to max: optional blanks around it, an optional sign, up to 18
// digits. Anything else, or a number out of range, is no number.
std::optional<std::int64_t> parseDecimal(
    const std::string &text, std::int64_t min, std::int64_t max);

} // namespace vorlane
