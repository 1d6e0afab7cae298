// SPDX-License-Identifier: MIT
// Code page 437 through the terminal, both ways: a byte in a screen cell
// shows as its glyph on a real terminal emulator, and the character typed
// as UTF-8 comes back as the same byte.
#include <gtest/gtest.h>

#include "machine/cp437.h"
#include "machine/screen.h"
#include "terminal/key_decoder.h"
#include "terminal/renderer.h"
#include "terminal_emulator.h"

namespace lampcore {
namespace {

struct Glyph {
    std::uint8_t byte;
    std::string_view utf8;
};

// Known glyphs of the PC character set.
constexpr Glyph known_glyphs[] = {
    {0x00, " "},      {0x01, "\u263A"}, {0x03, "\u2665"}, {0x0F, "\u263C"}, {0x18, "\u2191"}, {0x1F, "\u25BC"},
    {0x20, " "},      {0x41, "A"},      {0x7E, "~"},      {0x7F, "\u2302"}, {0x80, "\u00C7"}, {0x81, "\u00FC"},
    {0x84, "\u00E4"}, {0x8E, "\u00C4"}, {0x94, "\u00F6"}, {0x99, "\u00D6"}, {0x9A, "\u00DC"}, {0x9C, "\u00A3"},
    {0x9E, "\u20A7"}, {0xAB, "\u00BD"}, {0xB0, "\u2591"}, {0xB1, "\u2592"}, {0xB2, "\u2593"}, {0xB3, "\u2502"},
    {0xC9, "\u2554"}, {0xCD, "\u2550"}, {0xDB, "\u2588"}, {0xE0, "\u03B1"}, {0xE1, "\u00DF"}, {0xE3, "\u03C0"},
    {0xE6, "\u00B5"},  // the micro sign of German keyboards, not the Greek mu
    {0xF8, "\u00B0"}, {0xFA, "\u00B7"}, {0xFB, "\u221A"}, {0xFE, "\u25A0"}, {0xFF, "\u00A0"},
};

// A screen holding all 256 bytes: 64 a line on lines 1 to 4.
Screen all_bytes_screen()
{
    Screen s;
    for (int b = 0; b < 256; ++b)
        s.cells[b / 64][b % 64].ch = static_cast<std::uint8_t>(b);
    return s;
}

std::string glyph_shown(const TerminalEmulator& term, std::uint8_t b) { return term.cell(1 + b / 64, 1 + b % 64).text; }

TEST(Cp437Mapping, KnownGlyphsShowOnTheTerminal)
{
    TerminalEmulator term(25, 80);
    ScreenRenderer r(caps_of_terminal("xterm-256color"), false);
    term.write(r.frame(all_bytes_screen(), 0, "", TerminalSize{25, 80}));
    for (const Glyph& g : known_glyphs)
        EXPECT_EQ(glyph_shown(term, g.byte), g.utf8) << "byte " << int(g.byte);
}

TEST(Cp437Mapping, EveryByteShowsAsOneCharacterOfItsOwn)
{
    TerminalEmulator term(25, 80);
    ScreenRenderer r(caps_of_terminal("xterm-256color"), false);
    term.write(r.frame(all_bytes_screen(), 0, "", TerminalSize{25, 80}));
    for (int b = 0; b < 256; ++b) {
        std::string expected;
        utf8_append(expected, cp437_glyphs[static_cast<std::size_t>(b)]);
        EXPECT_EQ(glyph_shown(term, static_cast<std::uint8_t>(b)), expected) << "byte " << b;
    }
    // Nothing spilled over: the cells behind the 64 bytes of each line are blank.
    for (int line = 1; line <= 4; ++line)
        EXPECT_EQ(term.text(line, 65, 80), std::string(16, ' ')) << line;
}

TEST(Cp437Mapping, TypedCharactersComeBackAsTheirBytes)
{
    for (const Glyph& g : known_glyphs) {
        if (g.byte < 0x80)
            continue;
        KeyDecoder d;
        d.feed(g.utf8, 0);
        EXPECT_EQ(d.next(0), KeyText(1, static_cast<char>(g.byte))) << "byte " << int(g.byte);
    }
}

TEST(Cp437Mapping, EveryUpperHalfGlyphTypedIsItsByte)
{
    for (int b = 0x80; b < 0x100; ++b) {
        std::string typed;
        utf8_append(typed, cp437_glyphs[static_cast<std::size_t>(b)]);
        KeyDecoder d;
        d.feed(typed, 0);
        EXPECT_EQ(d.next(0), KeyText(1, static_cast<char>(b))) << "byte " << b;
    }
}

}  // namespace
}  // namespace lampcore
