// SPDX-License-Identifier: MIT
// The eight lamps on the terminal, labelled 1 to 8, placed where they hide
// nothing of the 80 x 25 screen: below it or to its right when the terminal
// has room there, else on the screen's cells that are blank (line 25, which
// the programs never write, or the blank right-hand columns), moving aside
// as soon as text comes where they stand.  Larger lamps where the room
// below allows.  A lit lamp is a yellow full block ("#" in ASCII), a dark
// one a dark grey light shade ("."), so they differ in shape as well as in
// colour.  Where the lamps stand on the screen itself (or nowhere), the
// window title shows them too.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "machine/screen.h"
#include "terminal/tty.h"

namespace lampcore {

enum class PanelPlace {
    none,           // no room that hides nothing
    below,          // rows 26 and on
    right,          // columns 82 and on
    bottom_line,    // line 25 of the screen
    right_columns,  // the blank right-hand columns of eight lines
    blank_line,     // the blank right half of a line
};

// How the terminal can show the panel.
struct PanelLook {
    bool ascii = false;  // only ASCII characters: no block glyphs
    bool title = true;   // the terminal has a window title
};

// One cell the panel draws, in terminal rows and columns (from 1).
struct PanelCell {
    int row = 0;
    int col = 0;
    Cell cell;
};

struct PanelPicture {
    PanelPlace place = PanelPlace::none;
    int lamp_rows = 0;  // the size of one lamp in cells
    int lamp_cols = 0;
    std::vector<PanelCell> cells;
    bool title = false;  // the window title shows the lamps as well
};

// The terminal rows that show lines of the screen: 25, or 24 on a terminal
// of 24 rows.
int visible_lines(TerminalSize size);

// True when a cell of the screen shows nothing.
bool blank_cell(const Cell& c);

// Where and how the panel shows lamps and notice (UTF-8) beside or on the
// screen in a terminal of that size.  On the screen it takes only blank
// cells, never the cursor's cell or those right of it on its line, and keeps
// one blank cell between itself and any text.
PanelPicture compose_panel(const Screen& screen, std::uint8_t lamps, std::string_view notice, TerminalSize size,
                           const PanelLook& look);

// The window title that shows the lamps: "Lampen 1● 2○ ..." and the notice
// ("Lampen 1# 2. ..." in ASCII).
std::string panel_title(std::uint8_t lamps, std::string_view notice, bool ascii);

}  // namespace lampcore
