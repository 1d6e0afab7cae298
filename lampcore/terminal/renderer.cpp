// SPDX-License-Identifier: MIT
// Frames for the terminal: the changed cells, the panel and the cursor.
#include "terminal/renderer.h"

#include <algorithm>
#include <cstring>

#include "terminal/sequences.h"
#include "terminal/word_wrap.h"

namespace lampcore {

namespace {

// Lines of the too-small notice are kept this short, so they read well.
constexpr int notice_width = 40;

}  // namespace

// Turns the screen model, panel and notice into terminal bytes by comparing the picture wanted
// with drawn_, the record of what the terminal shows. frame() chooses between the too-small notice
// and the picture; for the picture, begin_full() resets terminal and record together when they
// cannot be relied on, and append_changes() sends the differing cells and updates the record.
// release() takes the same path without the panel and then forgets the record. The record changes
// while the bytes are built, so returned bytes must reach the terminal complete and in order, or
// later frames build on a wrong picture.
bool screen_fits(TerminalSize size) { return size.cols >= screen_columns && size.rows >= window_last_line; }

// look_ reads the member caps_, as the parameter has been moved from by then; this relies on caps_
// being declared before look_.
ScreenRenderer::ScreenRenderer(TerminalCaps caps, bool panel, bool panel_ascii)
    : caps_(std::move(caps)), panel_(panel), look_{panel_ascii, has_title(caps_)}
{
}

// The title fields are kept on purpose: a title already set still has to be given back, and its
// predecessor must not be saved twice.
void ScreenRenderer::invalidate()
{
    valid_ = false;
    notice_shown_ = false;
    cursor_line_ = cursor_column_ = 0;
}

void ScreenRenderer::begin_full(std::string& out, TerminalSize size)
{
    // Attributes go off before the erase, because many terminals fill erased cells with the
    // current background colour.
    append_attributes_off(out, caps_);
    append_erase_display(out, caps_, size.rows, size.cols);
    valid_ = true;
    notice_shown_ = false;
    drawn_size_ = size;
    // A default Shown is a plain blank, just what the erase leaves, so cells outside screen and
    // panel compare equal and cost no bytes.
    drawn_.assign(static_cast<std::size_t>(size.rows) * static_cast<std::size_t>(size.cols), Shown{});
    cursor_line_ = cursor_column_ = 0;
}

void ScreenRenderer::append_changes(std::string& out, const Screen& screen, std::uint8_t lamps, std::string_view notice,
                                    bool with_panel)
{
    const int rows = drawn_size_.rows;
    const int cols = drawn_size_.cols;
    const auto at = [cols](int row, int col) {
        return static_cast<std::size_t>(row - 1) * static_cast<std::size_t>(cols) + static_cast<std::size_t>(col - 1);
    };
    // Starts as plain blanks: a cell the panel covered before and nothing covers now differs from
    // drawn_ and is blanked.
    std::vector<Shown> want(drawn_.size());
    const int lines = visible_lines(drawn_size_);
    for (int l = 1; l <= lines; ++l)
        for (int c = 1; c <= screen_columns; ++c)
            want[at(l, c)] = Shown{screen.cells[l - 1][c - 1], false};
    std::string title;
    if (with_panel) {
        const PanelPicture pic = compose_panel(screen, lamps, notice, drawn_size_, look_);
        // Panel cells come after the model's and replace them where both meet; those outside the
        // terminal are dropped, since at() does no range check.
        for (const PanelCell& p : pic.cells)
            if (p.row >= 1 && p.row <= rows && p.col >= 1 && p.col <= cols)
                want[at(p.row, p.col)] = Shown{p.cell, false};
        if (pic.title)
            title = panel_title(lamps, notice, look_.ascii);
    }

    int line = cursor_line_;
    int column = cursor_column_;
    constexpr int plain = -1;  // each frame starts and ends with normal colours
    int colour = plain;
    // A terminal that would scroll on its bottom-right cell never gets it.
    const bool skip_corner = !bottom_right_writable(caps_);
    for (int r = 1; r <= rows; ++r) {
        // Most rows are unchanged: compared whole first.
        if (std::memcmp(&want[at(r, 1)], &drawn_[at(r, 1)], sizeof(Shown) * static_cast<std::size_t>(cols)) == 0)
            continue;
        for (int c = 1; c <= cols; ++c) {
            const Shown& cell = want[at(r, c)];
            Shown& drawn = drawn_[at(r, c)];
            // A skipped corner leaves drawn_ untouched, so the record stays true and the cell is
            // merely skipped again next time.
            if (drawn == cell || (skip_corner && r == rows && c == cols))
                continue;
            // Neighbouring cells need one move: after a glyph at column 10 the cursor is expected
            // at 11, where the next one goes.
            if (line != r || column != c)
                append_cursor_to(out, caps_, r, c);
            if (cell.plain) {
                if (colour != plain)
                    append_attributes_off(out, caps_);
                colour = plain;
                out += ' ';
            } else {
                // The colour carries over from cell to cell, so a run in one colour sends it once.
                if (colour != cell.cell.colour) {
                    append_colour(out, caps_, cell.cell.colour);
                    colour = cell.cell.colour;
                }
                append_glyph(out, cell.cell.ch);
            }
            drawn = cell;
            line = r;
            // Behind the last column terminals differ (pending wrap): move explicitly.
            column = c < cols ? c + 1 : 0;
        }
    }
    append_title_change(out, title);
}

// The terminal's own title is saved before the first change only; going from one title to another
// just sets the new one, and an empty one restores the saved title.
void ScreenRenderer::append_title_change(std::string& out, const std::string& wanted)
{
    if (wanted == title_)
        return;
    if (wanted.empty()) {
        if (title_pushed_)
            append_title_restore(out, caps_);
        title_pushed_ = false;
    } else {
        if (!title_pushed_)
            append_title_save(out, caps_);
        title_pushed_ = true;
        append_title(out, caps_, wanted);
    }
    title_ = wanted;
}

std::string ScreenRenderer::frame(const Screen& screen, std::uint8_t lamps, std::string_view notice, TerminalSize size)
{
    std::string body;
    int cursor_line = 0;
    int cursor_column = 0;
    if (!screen_fits(size)) {
        // The notice does not depend on the model, so only a new size or invalidate() draws it
        // again.
        if (notice_shown_ && size == drawn_size_)
            return {};
        append_attributes_off(body, caps_);
        append_erase_display(body, caps_, size.rows, size.cols);
        const auto lines = wrap_words(too_small_notice, std::min(size.cols, notice_width));
        int row = 1;
        for (const std::string& text : lines) {
            if (row > size.rows)
                break;
            append_cursor_to(body, caps_, row++, 1);
            append_text(body, text);
        }
        // drawn_ no longer matches the terminal, so the next picture starts with begin_full();
        // drawn_size_ now serves the check for a repeated notice.
        valid_ = false;
        notice_shown_ = true;
        drawn_size_ = size;
        cursor_line = std::min(row, size.rows);
        cursor_column = 1;
    } else {
        if (!valid_ || size != drawn_size_)
            begin_full(body, size);
        append_changes(body, screen, lamps, notice, panel_);
        const int lines = visible_lines(size);
        cursor_line = std::clamp(screen.line, 1, lines);
        cursor_column = std::clamp(screen.column, 1, screen_columns);
        if (body.empty() && cursor_line == cursor_line_ && cursor_column == cursor_column_)
            return {};
    }

    std::string out;
    if (!body.empty()) {
        out.reserve(body.size() + 40);
        append_cursor_hide(out, caps_);
        // Margins must be off before the body, since bottom_right_writable() counts on that when
        // it lets the corner be written.
        append_margins_off(out, caps_);
        out += body;
    }
    append_cursor_to(out, caps_, cursor_line, cursor_column);
    if (!body.empty()) {
        append_attributes_off(out, caps_);
        append_margins_on(out, caps_);
        append_cursor_show(out, caps_);
    }
    cursor_line_ = cursor_line;
    cursor_column_ = cursor_column;
    return out;
}

std::string ScreenRenderer::release(const Screen& screen, TerminalSize size)
{
    std::string out;
    // Without a valid picture, after the notice or invalidate(), no cells are drawn and only the
    // title is given back.
    if (valid_ && screen_fits(size)) {
        // The panel goes; the screen stays as the model has it.
        std::string body;
        if (size != drawn_size_)
            begin_full(body, size);
        append_changes(body, screen, 0, "", false);
        if (!body.empty()) {
            append_cursor_hide(out, caps_);
            append_margins_off(out, caps_);
            out += body;
        }
        const int lines = visible_lines(size);
        append_cursor_to(out, caps_, std::clamp(screen.line, 1, lines), std::clamp(screen.column, 1, screen_columns));
    } else {
        append_title_change(out, "");
    }
    // Sent even when no cell changed, so the terminal ends in its normal state on both paths.
    append_attributes_off(out, caps_);
    append_margins_on(out, caps_);
    append_cursor_show(out, caps_);
    invalidate();
    return out;
}

}  // namespace lampcore
