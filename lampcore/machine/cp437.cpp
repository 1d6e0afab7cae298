// SPDX-License-Identifier: MIT
// Conversions between code page 437 and UTF-8.
#include "machine/cp437.h"

namespace lampcore {

// The lead byte's high bits give the sequence length, and each following byte carries six bits:
// U+263A becomes E2 98 BA.
void utf8_append(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::string utf8_from_cp437(std::string_view cp437)
{
    std::string out;
    // Only an estimate: box-drawing glyphs take three bytes each, so the string may still grow.
    out.reserve(cp437.size() * 2);
    // Where char is signed, bytes from 0x80 up would be negative indexes without the cast.
    for (char c : cp437)
        utf8_append(out, cp437_glyphs[static_cast<unsigned char>(c)]);
    return out;
}

std::string cp437_from_utf8(std::string_view utf8)
{
    std::string out;
    while (!utf8.empty()) {
        char32_t cp = 0;
        std::size_t used = utf8_decode(utf8, cp);
        // An incomplete tail consumes nothing, so going on would loop for ever.
        if (used == 0)
            break;
        utf8.remove_prefix(used);
        // Invalid bytes arrive as U+FFFD, which has no byte, and are dropped; so are the glyphs of
        // 0x01-0x1F, such as U+263A, since the search covers the upper half only.
        int b = cp437_from_unicode(cp);
        if (b >= 0)
            out += static_cast<char>(b);
    }
    return out;
}

}  // namespace lampcore
