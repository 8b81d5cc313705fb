/*
 * Converts between UTF-8 and UTF-16, with two different readings of malformed UTF-8. utf8FromUtf16
 * and utf16FromUtf8 are a matching pair: a surrogate without its partner becomes a three-byte
 * sequence and comes back as the same unit, so any 16-bit text survives the round trip.
 * utf16FromUtf8File reads a range of a file through nextFileCharacter instead, which takes the
 * bytes of a broken sequence together as one U+FFFD.
 */
#include "settings/systemtext.h"

#include <algorithm>

namespace vorlane {

namespace {

// One character of a UTF-8 file from `at`, as the Windows calls take it: a sequence stops at
// the first byte that cannot continue it, and at its first continuation byte when that already
// shows an overlong form, a surrogate or a value beyond U+10FFFF; whatever it took so far is one
// U+FFFD. A sequence that the end of the file cuts off takes the rest of the file with it.
char32_t nextFileCharacter(const std::string &text, std::size_t &at)
{
    const unsigned char lead = static_cast<unsigned char>(text[at++]);
    if (lead < 0x80)
        return lead;
    const int more = (lead >= 0xc2 && lead < 0xe0) ? 1
        : (lead >= 0xe0 && lead < 0xf0)            ? 2
        : (lead >= 0xf0 && lead < 0xf5)            ? 3
                                                   : 0;
    if (more == 0)
        return 0xfffd;
    if (text.size() - at < std::size_t(more)) {
        at = text.size();
        return 0xfffd;
    }
    char32_t c = lead & (more == 1 ? 0x1f : more == 2 ? 0x0f : 0x07);
    for (int left = more; left > 0; --left) {
        const unsigned char next = static_cast<unsigned char>(text[at]);
        // The byte that breaks the sequence is not consumed, so it is read again as the start of
        // the next character.
        if ((next & 0xc0) != 0x80)
            return 0xfffd;
        c = (c << 6) | (next & 0x3f);
        ++at;
        // Here c still lacks its last 12 bits, so 0x10 and 0x110 stand for U+10000 and U+110000.
        if (left == 3 && (c < 0x10 || c >= 0x110))
            return 0xfffd;
        // In a three-byte sequence c now lacks six bits: 0x20 stands for U+0800 and 0x360 to 0x37f
        // for the surrogates, so ED A0 80 stops after A0. A four-byte sequence gets here with c at
        // 0x400 or more and passes.
        if (left == 2 && (c < 0x20 || (c >= 0x360 && c < 0x380)))
            return 0xfffd;
    }
    return c;
}

} // namespace

std::string utf8FromUtf16(const std::u16string &text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        // A high surrogate and the low one after it make one character: D83D DE00 gives 0x10000 +
        // (0x3d << 10) + 0x200 = U+1F600.
        if (c >= 0xd800 && c < 0xdc00 && i + 1 < text.size() && text[i + 1] >= 0xdc00
            && text[i + 1] < 0xe000) {
            c = 0x10000 + ((c - 0xd800) << 10) + (char32_t(text[i + 1]) - 0xdc00);
            ++i;
        }
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xc0 | (c >> 6));
            out += char(0x80 | (c & 0x3f));
        } else if (c < 0x10000) {
            out += char(0xe0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3f));
            out += char(0x80 | (c & 0x3f));
        } else {
            out += char(0xf0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3f));
            out += char(0x80 | ((c >> 6) & 0x3f));
            out += char(0x80 | (c & 0x3f));
        }
    }
    return out;
}

std::u16string utf16FromUtf8(const std::string &text)
{
    std::u16string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead < 0x80 ? 1
            : (lead >= 0xc2 && lead < 0xe0)    ? 2
            : (lead >= 0xe0 && lead < 0xf0)    ? 3
            : (lead >= 0xf0 && lead < 0xf5)    ? 4
                                               : 0;
        char32_t c = length == 1 ? lead
            : length == 2        ? (lead & 0x1f)
            : length == 3        ? (lead & 0x0f)
                                 : (lead & 0x07);
        bool valid = length > 0 && i + length <= text.size();
        for (std::size_t k = 1; valid && k < length; ++k) {
            const unsigned char next = static_cast<unsigned char>(text[i + k]);
            valid = (next & 0xc0) == 0x80;
            c = (c << 6) | (next & 0x3f);
        }
        if (valid)
            valid = (length != 3 || c >= 0x800) && (length != 4 || (c >= 0x10000 && c < 0x110000));
        // Only the lead byte is given up and the next byte is tried as a lead: E2 82 41 gives two
        // U+FFFD and "A", where nextFileCharacter gives one.
        if (!valid) {
            out += char16_t(0xfffd);
            ++i;
            continue;
        }
        if (c >= 0x10000) {
            out += char16_t(0xd800 + ((c - 0x10000) >> 10));
            out += char16_t(0xdc00 + ((c - 0x10000) & 0x3ff));
        } else {
            out += char16_t(c);
        }
        i += length;
    }
    return out;
}

std::u16string utf16FromUtf8File(const std::string &text, std::size_t begin, std::size_t end)
{
    std::u16string out;
    end = std::min(end, text.size());
    std::size_t at = begin;
    // The end limits where a character may start, not where it stops: its sequence can run on into
    // the bytes beyond.
    while (at < end) {
        const char32_t c = nextFileCharacter(text, at);
        if (c >= 0x10000) {
            out += char16_t(0xd800 + ((c - 0x10000) >> 10));
            out += char16_t(0xdc00 + ((c - 0x10000) & 0x3ff));
        } else {
            out += char16_t(c);
        }
    }
    return out;
}

} // namespace vorlane
