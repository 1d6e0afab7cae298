// SPDX-License-Identifier: MIT
// The locale's code set: conversion tables made with iconv at start.
#include "machine/codeset.h"

#include <array>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <iconv.h>
#include <langinfo.h>

#include "machine/cp437.h"

namespace lampcore {

namespace {

// A character and the ASCII character that stands in for it.
struct StandIn {
    char32_t cp;
    char ascii;
};

// Stand-ins for the glyphs of code page 437 and the few other characters
// the programs write that 8-bit code sets often lack.  Box-drawing lines
// are handled as a range.
// clang-format off
constexpr StandIn stand_ins[] = {
    {0x263A, 'o'}, {0x263B, 'o'}, {0x2665, '*'}, {0x2666, '*'}, {0x2663, '*'}, {0x2660, '*'},
    {0x2022, '*'}, {0x25D8, '#'}, {0x25CB, 'o'}, {0x25D9, 'o'}, {0x2642, '*'}, {0x2640, '*'},
    {0x266A, '*'}, {0x266B, '*'}, {0x263C, '*'}, {0x25BA, '>'}, {0x25C4, '<'}, {0x2195, '|'},
    {0x203C, '!'}, {0x00B6, 'P'}, {0x00A7, 'S'}, {0x25AC, '-'}, {0x21A8, '|'}, {0x2191, '^'},
    {0x2193, 'v'}, {0x2192, '>'}, {0x2190, '<'}, {0x221F, 'L'}, {0x2194, '-'}, {0x25B2, '^'},
    {0x25BC, 'v'}, {0x2302, '^'}, {0x20A7, 'P'}, {0x0192, 'f'}, {0x2310, '-'}, {0x00AC, '-'},
    {0x00BD, '%'}, {0x00BC, '%'}, {0x00BE, '%'}, {0x00AA, 'a'}, {0x00BA, 'o'}, {0x00A2, 'c'},
    {0x00A3, 'L'}, {0x00A5, 'Y'}, {0x00A4, '*'}, {0x00A6, '|'}, {0x00A8, '"'}, {0x00B4, '\''},
    {0x00B8, ','}, {0x00A1, '!'}, {0x00BF, '?'}, {0x00AB, '<'}, {0x00BB, '>'}, {0x00A0, ' '},
    {0x2588, '#'}, {0x2593, '#'}, {0x2592, ':'}, {0x2591, '.'}, {0x2584, '_'}, {0x2580, '"'},
    {0x258C, '|'}, {0x2590, '|'}, {0x25A0, '#'}, {0x25CF, '*'}, {0x03B1, 'a'}, {0x00DF, 's'},
    {0x0393, 'G'}, {0x03C0, 'p'}, {0x03A3, 'S'}, {0x03C3, 's'}, {0x00B5, 'u'}, {0x03C4, 't'},
    {0x03A6, 'F'}, {0x0398, 'O'}, {0x03A9, 'O'}, {0x03B4, 'd'}, {0x221E, '8'}, {0x03C6, 'f'},
    {0x03B5, 'e'}, {0x2229, 'n'}, {0x2261, '='}, {0x00B1, '+'}, {0x2265, '>'}, {0x2264, '<'},
    {0x2320, '|'}, {0x2321, '|'}, {0x00F7, '/'}, {0x2248, '~'}, {0x00B0, 'o'}, {0x2219, '.'},
    {0x00B7, '.'}, {0x221A, 'v'}, {0x207F, 'n'}, {0x00B2, '2'}, {0x2013, '-'}, {0x2014, '-'},
    {0x201E, '"'}, {0x201C, '"'}, {0x201D, '"'}, {0x2018, '\''}, {0x2019, '\''}, {0x2026, '.'},
    {0x20AC, 'E'},
    // Latin letters with accents: the letter without.
    {0x00C7, 'C'}, {0x00FC, 'u'}, {0x00E9, 'e'}, {0x00E2, 'a'}, {0x00E4, 'a'}, {0x00E0, 'a'},
    {0x00E5, 'a'}, {0x00E7, 'c'}, {0x00EA, 'e'}, {0x00EB, 'e'}, {0x00E8, 'e'}, {0x00EF, 'i'},
    {0x00EE, 'i'}, {0x00EC, 'i'}, {0x00C4, 'A'}, {0x00C5, 'A'}, {0x00C9, 'E'}, {0x00E6, 'a'},
    {0x00C6, 'A'}, {0x00F4, 'o'}, {0x00F6, 'o'}, {0x00F2, 'o'}, {0x00FB, 'u'}, {0x00F9, 'u'},
    {0x00FF, 'y'}, {0x00D6, 'O'}, {0x00DC, 'U'}, {0x00E1, 'a'}, {0x00ED, 'i'}, {0x00F3, 'o'},
    {0x00FA, 'u'}, {0x00F1, 'n'}, {0x00D1, 'N'},
};
// clang-format on

struct Codeset {
    bool utf8 = true;
    iconv_t to_output = reinterpret_cast<iconv_t>(-1);  // UTF-32LE to the code set
    std::array<std::string, 256> glyphs;                // code page 437 byte to the code set
    std::array<char32_t, 256> input{};                  // a byte of the code set to Unicode
};

Codeset codeset;

// The stand-in of the table or the box-drawing range; '\0' when there is none.
char known_stand_in(char32_t cp)
{
    for (const StandIn& s : stand_ins)
        if (s.cp == cp)
            return s.ascii;
    if (cp >= 0x2500 && cp <= 0x257F) {
        // Box drawing: horizontal lines, vertical lines, and corners and crossings.
        switch (cp) {
        case 0x2500:
        case 0x2501:
        case 0x2504:
        case 0x2505:
        case 0x2508:
        case 0x2509: return '-';
        case 0x2550: return '=';
        case 0x2502:
        case 0x2503:
        case 0x2506:
        case 0x2507:
        case 0x250A:
        case 0x250B:
        case 0x2551: return '|';
        default: return '+';
        }
    }
    return '\0';
}

const iconv_t no_iconv = reinterpret_cast<iconv_t>(-1);

// Converts one code point with cd; empty when the code set lacks it.
std::string convert_one(iconv_t cd, char32_t cp)
{
    char in[4] = {static_cast<char>(cp & 0xFF), static_cast<char>((cp >> 8) & 0xFF),
                  static_cast<char>((cp >> 16) & 0xFF), static_cast<char>((cp >> 24) & 0xFF)};
    char out[16];
    char* inp = in;
    char* outp = out;
    std::size_t in_left = sizeof in;
    std::size_t out_left = sizeof out;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &inp, &in_left, &outp, &out_left) == static_cast<std::size_t>(-1))
        return {};
    iconv(cd, nullptr, nullptr, &outp, &out_left);
    return std::string(out, static_cast<std::size_t>(outp - out));
}

// The Unicode code point of one byte of the code set; U+FFFD when the byte is none.
char32_t decode_one(iconv_t cd, unsigned char byte)
{
    char in = static_cast<char>(byte);
    char out[8];
    char* inp = &in;
    char* outp = out;
    std::size_t in_left = 1;
    std::size_t out_left = sizeof out;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &inp, &in_left, &outp, &out_left) == static_cast<std::size_t>(-1) || outp - out != 4)
        return 0xFFFD;
    const auto u = [&](int i) { return static_cast<char32_t>(static_cast<unsigned char>(out[i])); };
    return u(0) | u(1) << 8 | u(2) << 16 | u(3) << 24;
}

// The bytes of cp in the code set of to_output, or its stand-in.
std::string encode(iconv_t to_output, iconv_t translit, char32_t cp)
{
    if (cp < 0x80)
        return std::string(1, static_cast<char>(cp));
    if (std::string s = convert_one(to_output, cp); !s.empty())
        return s;
    if (const char c = known_stand_in(cp); c != '\0')
        return std::string(1, c);
    if (translit != no_iconv) {
        std::string s = convert_one(translit, cp);
        if (s.size() == 1 && s[0] != '?')
            return s;
    }
    return std::string(1, '?');
}

}  // namespace

char ascii_stand_in(char32_t cp)
{
    const char c = known_stand_in(cp);
    return c != '\0' ? c : cp < 0x80 ? static_cast<char>(cp) : '?';
}

bool use_codeset(std::string_view name)
{
    const std::string code(name);
    if (code == "UTF-8" || code == "utf-8" || code == "UTF8") {
        if (codeset.to_output != no_iconv)
            iconv_close(codeset.to_output);
        codeset = Codeset{};
        return true;
    }
    const iconv_t to_output = iconv_open(code.c_str(), "UTF-32LE");
    if (to_output == no_iconv)
        return false;
    const iconv_t from_input = iconv_open("UTF-32LE", code.c_str());
    if (from_input == no_iconv) {
        iconv_close(to_output);
        return false;
    }
    const iconv_t translit = iconv_open((code + "//TRANSLIT").c_str(), "UTF-32LE");
    if (codeset.to_output != no_iconv)
        iconv_close(codeset.to_output);
    codeset = Codeset{};
    codeset.utf8 = false;
    codeset.to_output = to_output;
    for (int b = 0; b < 256; ++b) {
        // Blanks and the graphic glyphs below 0x20 never come out as control characters.
        const char32_t glyph = cp437_glyphs[static_cast<std::size_t>(b)];
        codeset.glyphs[static_cast<std::size_t>(b)] = encode(to_output, translit, glyph);
        codeset.input[static_cast<std::size_t>(b)] =
            b < 0x80 ? static_cast<char32_t>(b) : decode_one(from_input, static_cast<unsigned char>(b));
    }
    if (translit != no_iconv)
        iconv_close(translit);
    iconv_close(from_input);
    return true;
}

void use_locale_codeset()
{
    std::setlocale(LC_CTYPE, "");
    const std::string name = nl_langinfo(CODESET);
    if (name == "UTF-8" || name == "ANSI_X3.4-1968" || MB_CUR_MAX > 1 || !use_codeset(name))
        use_codeset("UTF-8");
}

bool codeset_is_utf8() { return codeset.utf8; }

void append_output_char(std::string& out, char32_t cp)
{
    if (codeset.utf8) {
        utf8_append(out, cp);
        return;
    }
    const int b = cp437_from_unicode(cp);
    if (b >= 0x20 && b != 0x7F) {
        out += codeset.glyphs[static_cast<std::size_t>(b)];
        return;
    }
    if (cp < 0x80) {
        out += static_cast<char>(cp);
        return;
    }
    out += encode(codeset.to_output, no_iconv, cp);
}

void append_output_glyph(std::string& out, std::uint8_t cp437)
{
    if (codeset.utf8)
        utf8_append(out, cp437_glyphs[cp437]);
    else
        out += codeset.glyphs[cp437];
}

std::string output_from_utf8(std::string_view utf8)
{
    std::string out;
    while (!utf8.empty()) {
        char32_t cp = 0;
        std::size_t used = utf8_decode(utf8, cp);
        if (used == 0)
            break;  // a broken-off character at the end
        utf8.remove_prefix(used);
        append_output_char(out, cp);
    }
    return out;
}

std::string output_from_cp437(std::string_view cp437)
{
    std::string out;
    for (char c : cp437)
        append_output_glyph(out, static_cast<std::uint8_t>(c));
    return out;
}

std::size_t decode_input_char(std::string_view bytes, char32_t& cp)
{
    if (codeset.utf8)
        return utf8_decode(bytes, cp);
    if (bytes.empty())
        return 0;
    cp = codeset.input[static_cast<unsigned char>(bytes[0])];
    return 1;
}

std::string cp437_from_input(std::string_view text)
{
    std::string out;
    while (!text.empty()) {
        char32_t cp = 0;
        std::size_t used = decode_input_char(text, cp);
        if (used == 0)
            break;
        text.remove_prefix(used);
        if (const int b = cp == 0xFFFD ? -1 : cp437_from_unicode(cp); b >= 0)
            out += static_cast<char>(b);
    }
    return out;
}

}  // namespace lampcore
