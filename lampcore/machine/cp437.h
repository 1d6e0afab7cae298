// SPDX-License-Identifier: MIT
// Code page 437, the PC character set: the glyph of every byte as Unicode,
// the way back from UTF-8, and code page 437 literals written in UTF-8 source.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace lampcore {

// The glyph of every byte.  0x00 shows as a blank; 0x01-0x1F and 0x7F are
// the PC's graphic characters, as a PC text screen shows them.
// clang-format off
inline constexpr std::array<char16_t, 256> cp437_glyphs = {
    u' ',    u'\u263A', u'\u263B', u'\u2665', u'\u2666', u'\u2663', u'\u2660', u'\u2022',
    u'\u25D8', u'\u25CB', u'\u25D9', u'\u2642', u'\u2640', u'\u266A', u'\u266B', u'\u263C',
    u'\u25BA', u'\u25C4', u'\u2195', u'\u203C', u'\u00B6', u'\u00A7', u'\u25AC', u'\u21A8',
    u'\u2191', u'\u2193', u'\u2192', u'\u2190', u'\u221F', u'\u2194', u'\u25B2', u'\u25BC',
    u' ', u'!', u'"', u'#', u'$', u'%', u'&', u'\'', u'(', u')', u'*', u'+', u',', u'-', u'.', u'/',
    u'0', u'1', u'2', u'3', u'4', u'5', u'6', u'7', u'8', u'9', u':', u';', u'<', u'=', u'>', u'?',
    u'@', u'A', u'B', u'C', u'D', u'E', u'F', u'G', u'H', u'I', u'J', u'K', u'L', u'M', u'N', u'O',
    u'P', u'Q', u'R', u'S', u'T', u'U', u'V', u'W', u'X', u'Y', u'Z', u'[', u'\\', u']', u'^', u'_',
    u'`', u'a', u'b', u'c', u'd', u'e', u'f', u'g', u'h', u'i', u'j', u'k', u'l', u'm', u'n', u'o',
    u'p', u'q', u'r', u's', u't', u'u', u'v', u'w', u'x', u'y', u'z', u'{', u'|', u'}', u'~', u'\u2302',
    u'\u00C7', u'\u00FC', u'\u00E9', u'\u00E2', u'\u00E4', u'\u00E0', u'\u00E5', u'\u00E7',
    u'\u00EA', u'\u00EB', u'\u00E8', u'\u00EF', u'\u00EE', u'\u00EC', u'\u00C4', u'\u00C5',
    u'\u00C9', u'\u00E6', u'\u00C6', u'\u00F4', u'\u00F6', u'\u00F2', u'\u00FB', u'\u00F9',
    u'\u00FF', u'\u00D6', u'\u00DC', u'\u00A2', u'\u00A3', u'\u00A5', u'\u20A7', u'\u0192',
    u'\u00E1', u'\u00ED', u'\u00F3', u'\u00FA', u'\u00F1', u'\u00D1', u'\u00AA', u'\u00BA',
    u'\u00BF', u'\u2310', u'\u00AC', u'\u00BD', u'\u00BC', u'\u00A1', u'\u00AB', u'\u00BB',
    u'\u2591', u'\u2592', u'\u2593', u'\u2502', u'\u2524', u'\u2561', u'\u2562', u'\u2556',
    u'\u2555', u'\u2563', u'\u2551', u'\u2557', u'\u255D', u'\u255C', u'\u255B', u'\u2510',
    u'\u2514', u'\u2534', u'\u252C', u'\u251C', u'\u2500', u'\u253C', u'\u255E', u'\u255F',
    u'\u255A', u'\u2554', u'\u2569', u'\u2566', u'\u2560', u'\u2550', u'\u256C', u'\u2567',
    u'\u2568', u'\u2564', u'\u2565', u'\u2559', u'\u2558', u'\u2552', u'\u2553', u'\u256B',
    u'\u256A', u'\u2518', u'\u250C', u'\u2588', u'\u2584', u'\u258C', u'\u2590', u'\u2580',
    u'\u03B1', u'\u00DF', u'\u0393', u'\u03C0', u'\u03A3', u'\u03C3', u'\u00B5', u'\u03C4',
    u'\u03A6', u'\u0398', u'\u03A9', u'\u03B4', u'\u221E', u'\u03C6', u'\u03B5', u'\u2229',
    u'\u2261', u'\u00B1', u'\u2265', u'\u2264', u'\u2320', u'\u2321', u'\u00F7', u'\u2248',
    u'\u00B0', u'\u2219', u'\u00B7', u'\u221A', u'\u207F', u'\u00B2', u'\u25A0', u'\u00A0',
};
// clang-format on

// The byte for a Unicode code point typed or written as text: ASCII as it
// is, everything else by the upper half of the table.  -1 when code page 437
// has no such character.
constexpr int cp437_from_unicode(char32_t cp)
{
    if (cp < 0x80)
        return static_cast<int>(cp);
    for (int b = 0x80; b < 0x100; ++b)
        if (cp437_glyphs[b] == cp)
            return b;
    return -1;
}

// Decodes one UTF-8 sequence at the start of text.  Returns the number of
// bytes it takes (0 when text is an incomplete but possibly valid start, so
// the caller should wait for more) and sets cp; an invalid byte is taken
// alone with cp = U+FFFD.
constexpr std::size_t utf8_decode(std::string_view text, char32_t& cp)
{
    if (text.empty())
        return 0;
    const auto b0 = static_cast<unsigned char>(text[0]);
    std::size_t len = 0;
    char32_t value = 0;
    char32_t min = 0;
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    } else if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
        value = b0 & 0x1F;
        min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        value = b0 & 0x0F;
        min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        value = b0 & 0x07;
        min = 0x10000;
    } else {
        cp = 0xFFFD;
        return 1;
    }
    for (std::size_t i = 1; i < len; ++i) {
        if (i >= text.size())
            return 0;
        const auto b = static_cast<unsigned char>(text[i]);
        if ((b & 0xC0) != 0x80) {
            cp = 0xFFFD;
            return 1;
        }
        value = (value << 6) | (b & 0x3F);
    }
    if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        cp = 0xFFFD;
        return 1;
    }
    cp = value;
    return len;
}

// UTF-8 text to code page 437; characters the code page lacks are dropped,
// and so is an incomplete sequence at the end.
std::string cp437_from_utf8(std::string_view utf8);

// Code page 437 text to UTF-8, each byte as its glyph.
std::string utf8_from_cp437(std::string_view cp437);

// Appends the UTF-8 form of one code point.
void utf8_append(std::string& out, char32_t cp);

// A code page 437 text written as a UTF-8 literal in the source:
// cp437_text<"Übergang">() gives the bytes 9A 62 65 72 ...
template <std::size_t N>
struct Utf8Literal {
    char bytes[N]{};
    consteval Utf8Literal(const char (&s)[N])
    {
        for (std::size_t i = 0; i < N; ++i)
            bytes[i] = s[i];
    }
};

template <std::size_t N>
struct Cp437Text {
    char bytes[N]{};
    std::size_t size = 0;
    constexpr std::string_view view() const { return {bytes, size}; }
    constexpr operator std::string_view() const { return view(); }
};

template <Utf8Literal S>
consteval auto cp437_text()
{
    constexpr std::size_t n = sizeof(S.bytes);
    Cp437Text<n> out{};
    std::string_view in{S.bytes, n - 1};
    while (!in.empty()) {
        char32_t cp = 0;
        std::size_t used = utf8_decode(in, cp);
        if (used == 0)
            throw "incomplete UTF-8 in a code page 437 literal";
        int b = cp437_from_unicode(cp);
        if (b < 0)
            throw "character missing from code page 437";
        out.bytes[out.size++] = static_cast<char>(b);
        in.remove_prefix(used);
    }
    return out;
}

}  // namespace lampcore
