// SPDX-License-Identifier: MIT
// The control sequences the terminal layer draws with, made from the
// capabilities of the terminal in use (terminfo): cursor moves, erasing,
// the PC colours, cursor visibility, auto-margins, the bell and the window
// title; and the glyphs and texts in the terminal's code set.  A capability
// the terminal lacks sends nothing (or blanks where blanks do the same job).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "terminal/terminfo.h"

namespace lampcore {

// The ANSI colour number (0-7 normal, 8-15 bright) of each PC colour.  The
// PC counts blue, green, red; ANSI counts red, green, blue.
inline constexpr std::array<std::uint8_t, 16> ansi_from_pc = {
    0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15,
};

// Each sequence is made for the terminal caps describes (a default
// TerminalCaps, no terminal: every sequence is empty).

// Moves the cursor to row, col (counted from 1).
void append_cursor_to(std::string& out, const TerminalCaps& caps, int row, int col);

// Normal attributes (and the terminal's own colours).
void append_attributes_off(std::string& out, const TerminalCaps& caps);

// Sets a PC colour (0-15) on black.  A terminal with fewer than 16 colours
// shows the bright ones as bold.
void append_colour(std::string& out, const TerminalCaps& caps, std::uint8_t pc_colour);

// Erases the terminal of rows x cols and leaves the cursor anywhere.
void append_erase_display(std::string& out, const TerminalCaps& caps, int rows, int cols);

// Erases row from col to the terminal's last column cols; the cursor is
// left at row, col.
void append_erase_to_line_end(std::string& out, const TerminalCaps& caps, int row, int col, int cols);

void append_cursor_hide(std::string& out, const TerminalCaps& caps);
void append_cursor_show(std::string& out, const TerminalCaps& caps);

// Auto-margins off while a frame is drawn, and on again after it.
void append_margins_off(std::string& out, const TerminalCaps& caps);
void append_margins_on(std::string& out, const TerminalCaps& caps);

// True when a character may go into the terminal's bottom-right cell
// without scrolling it (auto-margins off, or no wrap before the next one).
bool bottom_right_writable(const TerminalCaps& caps);

void append_bell(std::string& out, const TerminalCaps& caps);

// True when the terminal has a window title, and when it can also save the
// title in use and give it back.
bool has_title(const TerminalCaps& caps);
bool has_title_stack(const TerminalCaps& caps);
// Sets the window title (control characters are left out).
void append_title(std::string& out, const TerminalCaps& caps, std::string_view utf8);
void append_title_save(std::string& out, const TerminalCaps& caps);
void append_title_restore(std::string& out, const TerminalCaps& caps);

// The glyph of a code page 437 byte in the terminal's code set.
void append_glyph(std::string& out, std::uint8_t cp437);

// UTF-8 text in the terminal's code set.
void append_text(std::string& out, std::string_view utf8);

}  // namespace lampcore
