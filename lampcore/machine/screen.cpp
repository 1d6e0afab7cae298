// SPDX-License-Identifier: MIT
// The text screen model: clearing, writing, new lines and scrolling.
#include "machine/screen.h"

namespace lampcore {

void screen_clear(Screen& s)
{
    // Blanks take the current colour, which clearing leaves as it is.
    for (auto& row : s.cells)
        row.fill(Cell{' ', s.colour});
    s.line = 1;
    s.column = 1;
}

void screen_scroll_window(Screen& s)
{
    for (int l = 1; l < window_last_line; ++l)
        s.cells[l - 1] = s.cells[l];
    s.cells[window_last_line - 1].fill(Cell{' ', s.colour});
}

void screen_newline(Screen& s)
{
    s.column = 1;
    if (s.line == window_last_line)
        screen_scroll_window(s);
    else if (s.line < window_last_line)
        ++s.line;
}

void screen_put(Screen& s, std::uint8_t ch)
{
    s.cells[s.line - 1][s.column - 1] = Cell{ch, s.colour};
    if (++s.column > screen_columns)
        screen_newline(s);
}

void screen_write(Screen& s, std::string_view text)
{
    // No byte is special: a '\n' is stored as a cell.
    for (char c : text)
        screen_put(s, static_cast<std::uint8_t>(c));
}

std::string screen_row_text(const Screen& s, int line)
{
    std::string text(screen_columns, ' ');
    for (int c = 0; c < screen_columns; ++c)
        text[c] = static_cast<char>(s.cells[line - 1][c].ch);
    return text;
}

}  // namespace lampcore
