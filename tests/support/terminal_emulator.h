// SPDX-License-Identifier: MIT
// A terminal emulator in memory for tests (libvterm): the bytes a program
// writes to its terminal go in; the cells, colours, cursor, window title and
// bells a real terminal would show come out.  Rows and columns count from 1.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "terminal/terminfo.h"

struct VTerm;
struct VTermScreen;

namespace lampcore {

struct EmulatedCell {
    std::string text = " ";  // the character as UTF-8; a blank for an empty cell
    int fg = -1;             // ANSI colour 0-15; -1: the terminal's default
    int bg = -1;
    bool bold = false;

    // The PC colour (0-15) the cell shows on the PC palette: the bright ANSI
    // colours, or a normal one in bold, are the bright PC colours.  -1 for
    // the terminal's default colour.
    int pc_colour() const;
};

// The capabilities of the terminal type term from the terminfo database,
// for the terminal layer to draw with.  Throws when it has no entry.
TerminalCaps caps_of_terminal(const char* term);

class TerminalEmulator {
public:
    TerminalEmulator(int rows, int cols);
    ~TerminalEmulator();
    TerminalEmulator(const TerminalEmulator&) = delete;
    TerminalEmulator& operator=(const TerminalEmulator&) = delete;

    // Takes bytes the program wrote.
    void write(std::string_view bytes);
    void resize(int rows, int cols);

    int rows() const { return rows_; }
    int cols() const { return cols_; }
    EmulatedCell cell(int row, int col) const;
    // The characters of columns first to last of a row, as UTF-8.
    std::string text(int row, int first_col, int last_col) const;
    // A whole row with the blanks at its end dropped.
    std::string row_text(int row) const;

    int cursor_row() const;
    int cursor_col() const;
    bool cursor_visible() const { return cursor_visible_; }
    const std::string& title() const { return title_; }
    int bells() const { return bells_; }
    // True once the program switched to the alternate screen.
    bool alternate_screen_used() const { return alternate_screen_used_; }

    // Where the terminal's answers (to status queries) go.
    void on_answer(std::function<void(std::string_view)> answer) { answer_ = std::move(answer); }

private:
    friend struct EmulatorCallbacks;

    VTerm* vt_ = nullptr;
    VTermScreen* screen_ = nullptr;
    int rows_;
    int cols_;
    bool cursor_visible_ = true;
    bool alternate_screen_used_ = false;
    std::string title_;
    int bells_ = 0;
    std::function<void(std::string_view)> answer_;
};

}  // namespace lampcore
