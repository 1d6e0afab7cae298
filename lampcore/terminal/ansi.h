// The control sequences the terminal layer draws with: cursor moves, the
// PC colours as ANSI colours, code page 437 glyphs as UTF-8, and word
// wrapping for the short texts shown beside the screen.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lampcore {

// The ANSI colour number (0-7 normal, 8-15 bright) of each PC colour.  The
// PC counts blue, green, red; ANSI counts red, green, blue.
inline constexpr std::array<std::uint8_t, 16> ansi_from_pc = {
    0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15,
};

inline constexpr std::string_view sgr_reset = "\x1b[0m";
inline constexpr std::string_view erase_display = "\x1b[2J";
inline constexpr std::string_view erase_to_line_end = "\x1b[K";
inline constexpr std::string_view cursor_hide = "\x1b[?25l";
inline constexpr std::string_view cursor_show = "\x1b[?25h";
inline constexpr std::string_view autowrap_off = "\x1b[?7l";
inline constexpr std::string_view autowrap_on = "\x1b[?7h";
inline constexpr std::string_view title_push = "\x1b[22;2t";
inline constexpr std::string_view title_pop = "\x1b[23;2t";

// Moves the cursor to row, col (counted from 1).
void append_cursor_to(std::string& out, int row, int col);

// Sets a PC colour (0-15) on black.  The Linux console shows the bright
// colours as bold; other terminals get the bright ANSI colours 90-97.
void append_colour(std::string& out, std::uint8_t pc_colour, bool linux_console);

// Sets the window title (OSC 2).
void append_title(std::string& out, std::string_view utf8);

// The UTF-8 form of a code page 437 byte's glyph.
void append_glyph(std::string& out, std::uint8_t cp437);

// Splits UTF-8 text at blanks into lines of at most width characters; a
// word longer than width is cut.
std::vector<std::string> wrap_words(std::string_view utf8, int width);

// The number of characters (code points) of UTF-8 text.
int utf8_length(std::string_view utf8);

}  // namespace lampcore
