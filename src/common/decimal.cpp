/*
 * Turns settings text into bounded integers without exceptions: the text is trimmed, then sign,
 * digit count, digits and range are checked in turn, and the first failure gives nullopt.
 */
#include "common/decimal.h"

namespace vorlane {

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

} // namespace

std::string trimmedBlanks(const std::string &text)
{
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && isBlank(text[begin]))
        ++begin;
    // Stopping at begin makes text of blanks alone come out empty.
    while (end > begin && isBlank(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

std::optional<std::int64_t> parseDecimal(
    const std::string &text, std::int64_t min, std::int64_t max)
{
    // 18 digits always fit in 64 bits, so the sum below never overflows.
    constexpr std::size_t MaxDigits = 18;
    const std::string t = trimmedBlanks(text);
    std::size_t i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
        negative = t[i] == '-';
        ++i;
    }
    // Refuses empty text and a lone sign. Leading zeros count toward the 18 digits.
    if (i == t.size() || t.size() - i > MaxDigits)
        return std::nullopt;
    std::int64_t value = 0;
    for (; i < t.size(); ++i) {
        if (t[i] < '0' || t[i] > '9')
            return std::nullopt;
        value = value * 10 + (t[i] - '0');
    }
    if (negative)
        value = -value;
    // Checked after the sign is applied, so "-5" with min 1 is refused.
    if (value < min || value > max)
        return std::nullopt;
    return value;
}

} // namespace vorlane
