// Drawing the lamp panel below or beside the screen, or into the title.
#include "terminal/lamp_panel.h"

#include <algorithm>

#include "terminal/ansi.h"

namespace lampcore {

namespace {

constexpr std::uint8_t label_colour = 7;    // light grey
constexpr std::uint8_t lit_colour = 14;     // yellow
constexpr std::uint8_t dark_colour = 8;     // dark grey
constexpr std::uint8_t notice_colour = 12;  // light red
constexpr std::string_view lit_glyphs = "\u2588\u2588";   // two full blocks
constexpr std::string_view dark_glyphs = "\u2591\u2591";  // two light shades
constexpr std::string_view heading = "Lampen";

// Below the screen: the lamps on row 26, the notice on up to three rows after.
constexpr int below_lamp_row = 26;
constexpr int below_notice_rows = 3;
// Right of the screen: the heading on row 1, lamp n on row 1 + n, the
// notice from row 11 on.
constexpr int right_notice_row = 11;
constexpr int right_notice_rows = 10;

bool lit(std::uint8_t lamps, int i) { return (lamps >> i) & 1; }

void append_lamp(std::string& out, bool on, bool linux_console)
{
    append_colour(out, on ? lit_colour : dark_colour, linux_console);
    out += on ? lit_glyphs : dark_glyphs;
}

// Erases the panel rows from row first to row last, from column col on.
void erase_rows(std::string& out, int first, int last, int col)
{
    for (int r = first; r <= last; ++r) {
        append_cursor_to(out, r, col);
        out += sgr_reset;
        out += erase_to_line_end;
    }
}

// Writes the notice wrapped to width on rows first.. (at most rows of them).
void append_notice(std::string& out, std::string_view notice, int first, int rows, int col, int width,
                   bool linux_console)
{
    const std::vector<std::string> lines = wrap_words(notice, width);
    for (int i = 0; i < rows && i < static_cast<int>(lines.size()); ++i) {
        append_cursor_to(out, first + i, col);
        append_colour(out, notice_colour, linux_console);
        out += lines[static_cast<std::size_t>(i)];
    }
}

}  // namespace

PanelPlace panel_place(TerminalSize size, bool title_allowed)
{
    if (size.rows >= panel_below_min_rows)
        return PanelPlace::below;
    if (size.cols >= panel_right_min_cols)
        return PanelPlace::right;
    return title_allowed ? PanelPlace::title : PanelPlace::none;
}

std::string panel_title(std::uint8_t lamps, std::string_view notice)
{
    std::string title(heading);
    for (int i = 0; i < 8; ++i) {
        title += ' ';
        title += static_cast<char>('1' + i);
        title += lit(lamps, i) ? "\u25CF" : "\u25CB";  // filled or hollow circle
    }
    if (!notice.empty()) {
        title += " \u2013 ";
        title += notice;
    }
    return title;
}

void LampPanel::draw_below(std::string& out, std::uint8_t lamps, std::string_view notice, TerminalSize size)
{
    const int last_notice_row = std::min(size.rows, below_lamp_row + below_notice_rows);
    if (!drawn_) {
        erase_rows(out, below_lamp_row, last_notice_row, 1);
        append_cursor_to(out, below_lamp_row, 1);
        append_colour(out, label_colour, linux_console_);
        out += heading;
        for (int i = 0; i < 8; ++i) {
            append_cursor_to(out, below_lamp_row, 9 + 6 * i);
            append_colour(out, label_colour, linux_console_);
            out += static_cast<char>('1' + i);
        }
    }
    for (int i = 0; i < 8; ++i) {
        if (drawn_ && lit(lamps, i) == lit(lamps_, i))
            continue;
        append_cursor_to(out, below_lamp_row, 11 + 6 * i);
        append_lamp(out, lit(lamps, i), linux_console_);
    }
    if (!drawn_ || notice != notice_) {
        if (drawn_)
            erase_rows(out, below_lamp_row + 1, last_notice_row, 1);
        append_notice(out, notice, below_lamp_row + 1, last_notice_row - below_lamp_row, 1,
                      std::min(size.cols, 80), linux_console_);
    }
}

void LampPanel::draw_right(std::string& out, std::uint8_t lamps, std::string_view notice, TerminalSize size)
{
    const int col = panel_right_column;
    const int last_notice_row = std::min(size.rows, right_notice_row + right_notice_rows - 1);
    if (!drawn_) {
        erase_rows(out, 1, last_notice_row, col);
        append_cursor_to(out, 1, col);
        append_colour(out, label_colour, linux_console_);
        out += heading;
        for (int i = 0; i < 8; ++i) {
            append_cursor_to(out, 2 + i, col);
            append_colour(out, label_colour, linux_console_);
            out += static_cast<char>('1' + i);
        }
    }
    for (int i = 0; i < 8; ++i) {
        if (drawn_ && lit(lamps, i) == lit(lamps_, i))
            continue;
        append_cursor_to(out, 2 + i, col + 2);
        append_lamp(out, lit(lamps, i), linux_console_);
    }
    if (!drawn_ || notice != notice_) {
        if (drawn_)
            erase_rows(out, right_notice_row, last_notice_row, col);
        append_notice(out, notice, right_notice_row, last_notice_row - right_notice_row + 1, col,
                      size.cols - col + 1, linux_console_);
    }
}

void LampPanel::draw(std::string& out, std::uint8_t lamps, std::string_view notice, TerminalSize size, bool full)
{
    const PanelPlace place = panel_place(size, !linux_console_);
    if (full || place != place_)
        drawn_ = false;
    if (drawn_ && lamps == lamps_ && notice == notice_)
        return;
    if (place_ == PanelPlace::title && place != PanelPlace::title && title_pushed_) {
        out += title_pop;
        title_pushed_ = false;
    }
    switch (place) {
    case PanelPlace::below: draw_below(out, lamps, notice, size); break;
    case PanelPlace::right: draw_right(out, lamps, notice, size); break;
    case PanelPlace::title:
        if (!title_pushed_) {
            out += title_push;
            title_pushed_ = true;
        }
        append_title(out, panel_title(lamps, notice));
        break;
    case PanelPlace::none: break;
    }
    place_ = place;
    lamps_ = lamps;
    notice_ = notice;
    drawn_ = true;
}

void LampPanel::release(std::string& out)
{
    if (title_pushed_) {
        out += title_pop;
        title_pushed_ = false;
    }
    drawn_ = false;
    place_ = PanelPlace::none;
}

}  // namespace lampcore
