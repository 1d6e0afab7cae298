// SPDX-License-Identifier: MIT
// The 80 x 25 PC text screen as a plain cell model: characters in code
// page 437, a colour per cell, the cursor, the current colour, and the
// scrolling window of lines 1 to 24.  Nothing here writes to a terminal.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace lampcore {

inline constexpr int screen_lines = 25;
inline constexpr int screen_columns = 80;
inline constexpr int window_last_line = 24;        // lines 1..24 scroll; 25 never does
inline constexpr std::uint8_t default_colour = 7;  // light grey on black

struct Cell {
    std::uint8_t ch = ' ';
    std::uint8_t colour = default_colour;
    bool operator==(const Cell&) const = default;
};

struct Screen {
    // cells[line - 1][column - 1]
    std::array<std::array<Cell, screen_columns>, screen_lines> cells{};
    int line = 1;  // cursor, counted from 1
    int column = 1;
    std::uint8_t colour = default_colour;
};

// Blanks every cell and puts the cursor at line 1, column 1.
void screen_clear(Screen& s);

// Writes one byte at the cursor in the current colour and moves the cursor
// right; past column 80 it continues at column 1 of the next line.
void screen_put(Screen& s, std::uint8_t ch);

// Writes every byte of text with screen_put.
void screen_write(Screen& s, std::string_view text);

// Column 1 of the next line; on line 24 the window scrolls up by one instead.
// On line 25 the cursor only returns to column 1.
void screen_newline(Screen& s);

// Moves lines 1..24 up by one line; line 24 becomes blank.
void screen_scroll_window(Screen& s);

inline const Cell& screen_cell(const Screen& s, int line, int column) { return s.cells[line - 1][column - 1]; }

// The characters of one line, 80 bytes.
std::string screen_row_text(const Screen& s, int line);

}  // namespace lampcore
