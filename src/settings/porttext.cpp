/*
 * Reads port text as a 16-bit number, and tells a device path by a leading slash with something
 * after it.
 */
#include "settings/porttext.h"

#include "common/decimal.h"

namespace vorlane {

std::optional<int> parsePortNumber(const std::string &text)
{
    if (auto v = parseDecimal(text, -32768, 32767))
        return static_cast<int>(*v);
    return std::nullopt;
}

bool isDevicePath(const std::string &text)
{
    return text.size() > 1 && text[0] == '/';
}

} // namespace vorlane
