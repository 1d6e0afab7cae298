// SPDX-License-Identifier: MIT
// Screen operations: clearing, printing lines, cursor and colour.
#include "io/io.h"
#include "io/state.h"

namespace lampcore {

using detail::state;

// Each operation changes the screen model in the shared engine state first and then hands the
// updated model to the machine's display, if one is set. Without a display the model alone keeps
// the result. Printing a line goes through the two detail functions, text before line end.
const Screen& screen() { return state().screen; }

namespace detail {

void write_text(std::string_view text)
{
    auto& s = state();
    screen_write(s.screen, text);
    if (s.machine.display)
        s.machine.display->printed(s.screen, text);
}

void new_line()
{
    auto& s = state();
    screen_newline(s.screen);
    if (s.machine.display)
        s.machine.display->new_line(s.screen);
}

}  // namespace detail

void clear_screen()
{
    auto& s = state();
    screen_clear(s.screen);
    if (s.machine.display)
        s.machine.display->cleared(s.screen);
}

void print_line(std::string_view text)
{
    detail::write_text(text);
    detail::new_line();
}

void set_cursor(std::int16_t line, std::int16_t column)
{
    if (line < 1 || line > screen_lines || column < 1 || column > screen_columns)
        illegal_call_failure();
    auto& s = state();
    s.screen.line = line;
    s.screen.column = column;
    if (s.machine.display)
        s.machine.display->changed(s.screen);
}

void set_colour(std::int16_t foreground)
{
    // The range is checked before the narrowing cast below, which would turn 256 into colour 0 and
    // -1 into 255.
    if (foreground < 0 || foreground > 15)
        illegal_call_failure();
    auto& s = state();
    s.screen.colour = static_cast<std::uint8_t>(foreground);
    if (s.machine.display)
        s.machine.display->changed(s.screen);
}

// The screen always is the 80 x 25 colour text screen, so selecting it
// changes nothing.
void set_text_mode() {}

}  // namespace lampcore
