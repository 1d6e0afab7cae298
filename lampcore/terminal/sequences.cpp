// SPDX-License-Identifier: MIT
// Building control sequences from the terminal's capabilities.
#include "terminal/sequences.h"

#include "machine/codeset.h"
#include "machine/printable.h"

namespace lampcore {

namespace {

// xterm's window operations that save the window title and give it back.
constexpr std::string_view xterm_title_save = "\x1b[22;2t";
constexpr std::string_view xterm_title_restore = "\x1b[23;2t";

void append_pattern(std::string& out, const std::string& pattern, int a, int b = 0)
{
    append_terminfo_pattern(out, pattern, a, b);
}

}  // namespace

void append_cursor_to(std::string& out, const TerminalCaps& caps, int row, int col)
{
    append_pattern(out, caps.move_cursor, row - 1, col - 1);
}

void append_attributes_off(std::string& out, const TerminalCaps& caps) { out += caps.attributes_off; }

void append_colour(std::string& out, const TerminalCaps& caps, std::uint8_t pc_colour)
{
    const int ansi = ansi_from_pc[pc_colour & 15];
    // Bold is the one attribute used, and only for bright colours where the
    // terminal has none; only there must it be switched off again.
    const bool bright_colours = caps.colours >= 16;
    if (!bright_colours || caps.colours < 8)
        out += caps.attributes_off;
    if (ansi >= 8 && !bright_colours)
        out += caps.bold;
    if (caps.colours >= 8) {
        append_pattern(out, caps.foreground, bright_colours ? ansi : ansi & 7);
        append_pattern(out, caps.background, 0);
    }
}

void append_erase_display(std::string& out, const TerminalCaps& caps, int rows, int cols)
{
    if (!caps.clear_to_end.empty() && (!caps.home.empty() || caps.can_address())) {
        out += caps.home.empty() ? std::string() : caps.home;
        if (caps.home.empty())
            append_cursor_to(out, caps, 1, 1);
        out += caps.clear_to_end;
    } else if (!caps.clear_all.empty()) {
        out += caps.clear_all;
    } else {
        for (int row = 1; row <= rows; ++row)
            append_erase_to_line_end(out, caps, row, 1, cols);
    }
}

void append_erase_to_line_end(std::string& out, const TerminalCaps& caps, int row, int col, int cols)
{
    append_cursor_to(out, caps, row, col);
    if (!caps.clear_line_end.empty()) {
        out += caps.clear_line_end;
        return;
    }
    // Blanks up to the last column, short of the bottom-right cell where
    // writing it would scroll.
    int last = cols;
    if (!bottom_right_writable(caps))
        --last;
    if (last >= col) {
        out.append(static_cast<std::size_t>(last - col + 1), ' ');
        append_cursor_to(out, caps, row, col);
    }
}

void append_cursor_hide(std::string& out, const TerminalCaps& caps) { out += caps.hide_cursor; }
void append_cursor_show(std::string& out, const TerminalCaps& caps) { out += caps.show_cursor; }
void append_margins_off(std::string& out, const TerminalCaps& caps) { out += caps.margins_off; }
void append_margins_on(std::string& out, const TerminalCaps& caps) { out += caps.margins_on; }

bool bottom_right_writable(const TerminalCaps& caps)
{
    return !caps.wraps_at_margin || caps.wrap_pending || !caps.margins_off.empty();
}

void append_bell(std::string& out, const TerminalCaps& caps) { out += caps.beep; }

bool has_title(const TerminalCaps& caps) { return !caps.title_start.empty(); }
bool has_title_stack(const TerminalCaps& caps) { return caps.title_stack; }

void append_title(std::string& out, const TerminalCaps& caps, std::string_view utf8)
{
    if (!has_title(caps))
        return;
    // Text from a file in it (a pattern's name) shows its control
    // characters escaped: none of them ends the title or starts a sequence.
    out += caps.title_start;
    std::string text;
    for (char c : printable(utf8))
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F)
            text += c;
    out += output_from_utf8(text);
    out += caps.title_end;
}

void append_title_save(std::string& out, const TerminalCaps& caps)
{
    if (caps.title_stack)
        out += xterm_title_save;
}

void append_title_restore(std::string& out, const TerminalCaps& caps)
{
    if (caps.title_stack)
        out += xterm_title_restore;
}

void append_glyph(std::string& out, std::uint8_t cp437) { append_output_glyph(out, cp437); }

void append_text(std::string& out, std::string_view utf8) { out += output_from_utf8(utf8); }

}  // namespace lampcore
