// SPDX-License-Identifier: MIT
// What the user's terminal declares it can do, read from the terminfo
// database through the ncurses terminfo library: cursor addressing,
// erasing, colours, cursor visibility, auto-margins, the bell, the window
// title, and the strings its keys send.  Nothing here writes to a terminal.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "machine/keyboard.h"

namespace lampcore {

// A key string of the terminal and the PC key text it stands for.
struct TerminalKey {
    std::string bytes;
    KeyText key;
};

// The capabilities the terminal layer uses.  An empty string is a
// capability the terminal does not have; the patterns (cursor_address,
// foreground, background) are filled in with tiparm.
struct TerminalCaps {
    std::string term;               // the terminal type
    std::string move_cursor;        // cup: row and column, counted from 0
    std::string home;               // home
    std::string clear_to_end;       // ed: from the cursor to the end of the screen
    std::string clear_all;          // clear: the whole screen, cursor home
    std::string clear_line_end;     // el
    std::string attributes_off;     // sgr0
    std::string bold;               // bold
    std::string foreground;         // setaf
    std::string background;         // setab
    int colours = 0;                // colors
    std::string hide_cursor;        // civis
    std::string show_cursor;        // cnorm
    std::string margins_off;        // rmam
    std::string margins_on;         // smam
    bool wraps_at_margin = false;   // am
    bool wrap_pending = false;      // xenl: a character in the last column does not wrap yet
    std::string beep;               // bel
    std::string title_start;        // tsl (with hs), or the xterm title (XT)
    std::string title_end;          // fsl, or the end of the xterm title
    bool title_stack = false;       // XT: the title can be saved and given back
    std::vector<TerminalKey> keys;  // the key strings that start with Esc

    // The screen can be drawn: the cursor can be placed.
    bool can_address() const { return !move_cursor.empty(); }
};

// Reads the terminfo entry of the terminal type term (nullptr: $TERM).
// nullopt when there is none; why then says so in German.
std::optional<TerminalCaps> read_terminfo(const char* term, std::string& why);

// Appends a capability pattern filled in with the numbers a and b
// (nothing for an empty pattern).
void append_terminfo_pattern(std::string& out, const std::string& pattern, int a, int b);

}  // namespace lampcore
