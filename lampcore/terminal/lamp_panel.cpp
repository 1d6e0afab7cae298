// SPDX-License-Identifier: MIT
// Laying out the lamp panel: the room beside the screen first, then blank
// cells of the screen, as a list of cells for the renderer.
#include "terminal/lamp_panel.h"

#include <algorithm>

#include "machine/cp437.h"
#include "terminal/word_wrap.h"

namespace lampcore {

namespace {

constexpr std::uint8_t label_colour = 7;    // light grey
constexpr std::uint8_t lit_colour = 14;     // yellow
constexpr std::uint8_t dark_colour = 8;     // dark grey
constexpr std::uint8_t notice_colour = 12;  // light red
constexpr std::uint8_t full_block = 0xDB;   // code page 437
constexpr std::uint8_t light_shade = 0xB0;
constexpr std::string_view heading = "Lampen";

struct LampSize {
    int rows, cols;
};

// A row of small lamps: "Lampen", then for each lamp its digit, a blank and
// two cells, six columns apart.
constexpr LampSize small_lamp{1, 2};
constexpr int row_first_label = 8;  // from the heading's column
constexpr int small_pitch = 6;
constexpr int small_row_width = row_first_label + 7 * small_pitch + 4;
// Larger lamps below the screen, the largest that fits first: the digit
// stands above the lamp's left column, two columns between two lamps.
constexpr LampSize large_lamps[] = {{5, 10}, {4, 8}, {3, 6}, {2, 4}};
constexpr int large_gap = 2;
constexpr int large_row_width(LampSize s) { return row_first_label + 8 * s.cols + 7 * large_gap; }
// Rows of the notice below the lamps.
constexpr int below_notice_rows = 3;
constexpr int below_first_row = screen_lines + 1;

// Right of the screen: from column 82, "Lampen" on row 1 and lamp n on row
// 1 + n (digit, blank, two cells), the notice from row 11 on; without
// room for the heading, the compact column of eight "n" plus two cells.
constexpr int right_column = screen_columns + 2;
constexpr int right_width = 6;
constexpr int compact_width = 3;
constexpr int right_notice_row = 11;
constexpr int right_notice_rows = 10;

// The notice after the small row on the same line starts this far right of
// the heading's column.
constexpr int same_line_notice = small_row_width + 2;

bool lit(std::uint8_t lamps, int i) { return (lamps >> i) & 1; }

struct Builder {
    PanelPicture& pic;
    std::uint8_t lamps;
    const PanelLook& look;

    void put(int row, int col, std::uint8_t ch, std::uint8_t colour)
    {
        pic.cells.push_back(PanelCell{row, col, Cell{ch, colour}});
    }
    void text(int row, int col, std::string_view cp437, std::uint8_t colour)
    {
        for (std::size_t i = 0; i < cp437.size(); ++i)
            put(row, col + static_cast<int>(i), static_cast<std::uint8_t>(cp437[i]), colour);
    }
    void lamp(int i, int row, int col, LampSize size)
    {
        const bool on = lit(lamps, i);
        const std::uint8_t glyph = look.ascii ? (on ? '#' : '.') : (on ? full_block : light_shade);
        for (int r = 0; r < size.rows; ++r)
            for (int c = 0; c < size.cols; ++c)
                put(row + r, col + c, glyph, on ? lit_colour : dark_colour);
        pic.lamp_rows = size.rows;
        pic.lamp_cols = size.cols;
    }
    void label(int i, int row, int col) { put(row, col, static_cast<std::uint8_t>('1' + i), label_colour); }

    // The heading and eight lamps in a row from row, col; returns its height.
    int lamp_row(int row, int col, LampSize size)
    {
        text(row, col, heading, label_colour);
        for (int i = 0; i < 8; ++i) {
            if (size.rows == 1) {
                const int x = col + row_first_label + small_pitch * i;
                label(i, row, x);
                lamp(i, row, x + 2, size);
            } else {
                const int x = col + row_first_label + (size.cols + large_gap) * i;
                label(i, row, x);
                lamp(i, row + 1, x, size);
            }
        }
        return size.rows == 1 ? 1 : size.rows + 1;
    }
    // Eight lines of digit and lamp from row, col.
    void lamp_column(int row, int col, int lamp_offset)
    {
        for (int i = 0; i < 8; ++i) {
            label(i, row + i, col);
            lamp(i, row + i, col + lamp_offset, small_lamp);
        }
    }
    // The notice wrapped to width on up to rows lines from row, col.
    void notice(std::string_view utf8, int row, int col, int rows, int width)
    {
        const std::vector<std::string> lines = wrap_words(utf8, width);
        for (int i = 0; i < rows && i < static_cast<int>(lines.size()); ++i)
            text(row + i, col, cp437_from_utf8(lines[static_cast<std::size_t>(i)]), notice_colour);
    }
    // The notice cut to width on one line.
    void notice_line(std::string_view utf8, int row, int col, int width)
    {
        if (width <= 0)
            return;
        std::string line = cp437_from_utf8(utf8);
        if (static_cast<int>(line.size()) > width)
            line.resize(static_cast<std::size_t>(width));
        text(row, col, line, notice_colour);
    }
};

// Which screen cells the panel may take: blank, shown by the terminal, and
// neither the cursor's cell nor one right of it on its line (typing goes there).
struct Room {
    const Screen& screen;
    int lines;

    bool free(int line, int col) const
    {
        if (line < 1 || line > lines || col < 1 || col > screen_columns)
            return false;
        if (line == screen.line && col >= screen.column)
            return false;
        return blank_cell(screen_cell(screen, line, col));
    }
    // Columns first to last of line are free, and so is one more on each
    // side unless it lies off the screen.
    bool free_run(int line, int first, int last) const
    {
        for (int c = std::max(1, first - 1); c <= std::min(screen_columns, last + 1); ++c)
            if (!free(line, c))
                return false;
        return true;
    }
    // The number of free cells from col on along line, less one for the gap
    // before text.
    int run_from(int line, int col) const
    {
        int c = col;
        while (free(line, c))
            ++c;
        return c > screen_columns ? c - col : std::max(0, c - col - 1);
    }
};

bool place_outside(Builder& b, std::string_view notice, TerminalSize size)
{
    const int rows_below = size.rows - screen_lines;
    if (rows_below >= 1) {
        b.pic.place = PanelPlace::below;
        LampSize lamp = small_lamp;
        for (LampSize s : large_lamps)
            if (s.rows + 2 <= rows_below && large_row_width(s) <= size.cols) {
                lamp = s;
                break;
            }
        const int height = b.lamp_row(below_first_row, 1, lamp);
        const int notice_row = below_first_row + height;
        if (notice_row <= size.rows)
            b.notice(notice, notice_row, 1, std::min(below_notice_rows, size.rows - notice_row + 1),
                     std::min(size.cols, screen_columns));
        else
            b.notice_line(notice, below_first_row, 1 + same_line_notice, size.cols - same_line_notice);
        return true;
    }
    if (size.cols >= right_column + right_width - 1) {
        b.pic.place = PanelPlace::right;
        b.text(1, right_column, heading, label_colour);
        b.lamp_column(2, right_column, 2);
        const int last = std::min(size.rows, right_notice_row + right_notice_rows - 1);
        b.notice(notice, right_notice_row, right_column, last - right_notice_row + 1, size.cols - right_column + 1);
        return true;
    }
    if (size.cols >= right_column + compact_width - 1) {
        b.pic.place = PanelPlace::right;
        b.lamp_column(1, right_column, 1);
        return true;
    }
    return false;
}

// Beside lamps on lines first to last of the screen, the notice goes
// right-aligned onto the free end of the nearest other line that has room
// for all of it (for at least notice_min_width characters of it unless
// whole is asked for).  False when no line has the room.
constexpr int notice_min_width = 20;

bool notice_near(Builder& b, std::string_view notice, const Room& room, int first, int last, bool whole = false)
{
    if (notice.empty())
        return true;
    const std::string text = cp437_from_utf8(notice);
    const int size = static_cast<int>(text.size());
    for (const int needed : {size, whole ? size : std::min(notice_min_width, size)})
        for (int distance = 1; distance < room.lines; ++distance)
            for (const int line : {first - distance, last + distance}) {
                if (line < 1 || line > room.lines)
                    continue;
                int c = screen_columns;
                while (c >= 1 && room.free(line, c))
                    --c;
                const int width = c == 0 ? screen_columns : screen_columns - c - 1;
                if (width < needed)
                    continue;
                const int length = std::min(width, size);
                b.text(line, screen_columns - length + 1,
                       std::string_view(text).substr(0, static_cast<std::size_t>(length)), notice_colour);
                return true;
            }
    return false;
}

bool place_on_screen(Builder& b, std::string_view notice, const Room& room)
{
    const int bottom = screen_lines;
    if (room.lines >= bottom && room.free_run(bottom, 1, small_row_width)) {
        b.pic.place = PanelPlace::bottom_line;
        b.lamp_row(bottom, 1, small_lamp);
        // The notice beside the lamps; when it is longer than the room left
        // there (80 columns), whole on a free line above, else cut.
        const int col = 1 + same_line_notice;
        const int width = room.run_from(bottom, col);
        if (static_cast<int>(cp437_from_utf8(notice).size()) <= width ||
            !notice_near(b, notice, room, bottom, bottom, true))
            b.notice_line(notice, bottom, col, width);
        return true;
    }
    const int right_aligned = screen_columns - small_row_width + 1;
    if (room.lines >= bottom && room.free_run(bottom, right_aligned, screen_columns)) {
        b.pic.place = PanelPlace::bottom_line;
        b.lamp_row(bottom, right_aligned, small_lamp);
        return true;
    }
    const int column = screen_columns - compact_width + 1;
    // The lowest eight lines that are free there: the text of a dialog and
    // of the menus stands at the top.
    for (int top = room.lines - 7; top >= 1; --top) {
        bool fits = true;
        for (int line = top; line < top + 8 && fits; ++line)
            fits = room.free_run(line, column, screen_columns);
        if (fits) {
            b.pic.place = PanelPlace::right_columns;
            b.lamp_column(top, column, 1);
            notice_near(b, notice, room, top, top + 7);
            return true;
        }
    }
    for (int line = 1; line <= room.lines; ++line)
        if (room.free_run(line, right_aligned, screen_columns)) {
            b.pic.place = PanelPlace::blank_line;
            b.lamp_row(line, right_aligned, small_lamp);
            notice_near(b, notice, room, line, line);
            return true;
        }
    return false;
}

}  // namespace

int visible_lines(TerminalSize size) { return size.rows >= screen_lines ? screen_lines : window_last_line; }

bool blank_cell(const Cell& c) { return c.ch == ' ' || c.ch == 0x00 || c.ch == 0xFF; }

PanelPicture compose_panel(const Screen& screen, std::uint8_t lamps, std::string_view notice, TerminalSize size,
                           const PanelLook& look)
{
    PanelPicture pic;
    Builder b{pic, lamps, look};
    if (!place_outside(b, notice, size)) {
        place_on_screen(b, notice, Room{screen, visible_lines(size)});
        pic.title = look.title;
    } else {
        // The compact column has no room for the notice.
        pic.title = look.title && pic.place == PanelPlace::right && size.cols < right_column + right_width - 1;
    }
    return pic;
}

std::string panel_title(std::uint8_t lamps, std::string_view notice, bool ascii)
{
    std::string title(heading);
    for (int i = 0; i < 8; ++i) {
        title += ' ';
        title += static_cast<char>('1' + i);
        if (ascii)
            title += lit(lamps, i) ? '#' : '.';
        else
            title += lit(lamps, i) ? "\u25CF" : "\u25CB";  // filled or hollow circle
    }
    if (!notice.empty()) {
        title += ascii ? " - " : " \u2013 ";
        title += notice;
    }
    return title;
}

}  // namespace lampcore
