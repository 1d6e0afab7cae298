// Frames for the terminal: the changed cells, the panel and the cursor.
#include "terminal/renderer.h"

#include <algorithm>

#include "terminal/ansi.h"

namespace lampcore {

namespace {

// Lines of the too-small notice are kept this short, so they read well.
constexpr int notice_width = 40;

}  // namespace

bool screen_fits(TerminalSize size) { return size.cols >= screen_columns && size.rows >= window_last_line; }

ScreenRenderer::ScreenRenderer(bool linux_console, bool panel) : linux_console_(linux_console)
{
    if (panel)
        panel_.emplace(linux_console);
}

void ScreenRenderer::invalidate()
{
    valid_ = false;
    notice_shown_ = false;
    cursor_line_ = cursor_column_ = 0;
}

void ScreenRenderer::append_cells(std::string& out, const Screen& screen, int lines, bool full)
{
    int line = cursor_line_;
    int column = cursor_column_;
    int colour = -1;  // each frame ends with normal colours
    for (int l = 1; l <= lines; ++l) {
        for (int c = 1; c <= screen_columns; ++c) {
            const Cell& cell = screen.cells[l - 1][c - 1];
            Cell& drawn = drawn_[l - 1][c - 1];
            if (!full && drawn == cell)
                continue;
            if (line != l || column != c)
                append_cursor_to(out, l, c);
            if (colour != cell.colour) {
                append_colour(out, cell.colour, linux_console_);
                colour = cell.colour;
            }
            append_glyph(out, cell.ch);
            drawn = cell;
            line = l;
            // Behind column 80 terminals differ (pending wrap): move explicitly.
            column = c < screen_columns ? c + 1 : 0;
        }
    }
}

std::string ScreenRenderer::frame(const Screen& screen, std::uint8_t lamps, std::string_view notice,
                                  TerminalSize size)
{
    std::string body;
    int cursor_line = 0;
    int cursor_column = 0;
    if (!screen_fits(size)) {
        if (notice_shown_ && size == drawn_size_)
            return {};
        body += sgr_reset;
        body += erase_display;
        const auto lines = wrap_words(too_small_notice, std::min(size.cols, notice_width));
        int row = 1;
        for (const std::string& text : lines) {
            if (row > size.rows)
                break;
            append_cursor_to(body, row++, 1);
            body += text;
        }
        valid_ = false;
        notice_shown_ = true;
        drawn_size_ = size;
        cursor_line = std::min(row, size.rows);
        cursor_column = 1;
    } else {
        const bool full = !valid_ || size != drawn_size_;
        if (full) {
            body += sgr_reset;
            body += erase_display;
            valid_ = true;
            notice_shown_ = false;
            drawn_size_ = size;
            cursor_line_ = cursor_column_ = 0;
        }
        const int lines = size.rows >= screen_lines ? screen_lines : window_last_line;
        append_cells(body, screen, lines, full);
        if (panel_)
            panel_->draw(body, lamps, notice, size, full);
        cursor_line = std::clamp(screen.line, 1, lines);
        cursor_column = std::clamp(screen.column, 1, screen_columns);
        if (body.empty() && cursor_line == cursor_line_ && cursor_column == cursor_column_)
            return {};
    }

    std::string out;
    if (!body.empty()) {
        out.reserve(body.size() + 40);
        out += cursor_hide;
        out += autowrap_off;
        out += body;
    }
    append_cursor_to(out, cursor_line, cursor_column);
    if (!body.empty()) {
        out += sgr_reset;
        out += autowrap_on;
        out += cursor_show;
    }
    cursor_line_ = cursor_line;
    cursor_column_ = cursor_column;
    return out;
}

std::string ScreenRenderer::release(const Screen& screen, TerminalSize size)
{
    std::string out;
    if (panel_)
        panel_->release(out);
    if (valid_ && screen_fits(size)) {
        const int lines = size.rows >= screen_lines ? screen_lines : window_last_line;
        append_cursor_to(out, std::clamp(screen.line, 1, lines), std::clamp(screen.column, 1, screen_columns));
    }
    out += sgr_reset;
    out += autowrap_on;
    out += cursor_show;
    invalidate();
    return out;
}

}  // namespace lampcore
