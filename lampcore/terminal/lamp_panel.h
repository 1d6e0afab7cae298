// The eight lamps drawn beside the 80 x 25 screen, never over it: below
// it when the terminal has at least 27 rows, else to its right when the
// terminal is at least 87 columns wide, else in the window title.  A lit
// lamp is a yellow full block, a dark one a dark grey shaded block; the
// lamp outputs' notice stands next to them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "terminal/tty.h"

namespace lampcore {

enum class PanelPlace { none, below, right, title };

inline constexpr int panel_below_min_rows = 27;
inline constexpr int panel_right_column = 82;
inline constexpr int panel_right_min_cols = 87;

// Where the panel goes in a terminal of that size (which shows the screen).
// The Linux console has no window title; there the panel may have no place.
PanelPlace panel_place(TerminalSize size, bool title_allowed);

// The window title that shows the lamps: "Lampen 1● 2○ ..." and the notice.
std::string panel_title(std::uint8_t lamps, std::string_view notice);

class LampPanel {
public:
    explicit LampPanel(bool linux_console) : linux_console_(linux_console) {}

    // Appends the bytes that make the panel show lamps and notice (UTF-8) in
    // a terminal of that size, if it does not show them already.  full: the
    // terminal was just cleared, so everything is drawn anew.
    void draw(std::string& out, std::uint8_t lamps, std::string_view notice, TerminalSize size, bool full);

    // Appends the bytes that give the window title back.  The next draw
    // starts anew.
    void release(std::string& out);

private:
    void draw_below(std::string& out, std::uint8_t lamps, std::string_view notice, TerminalSize size);
    void draw_right(std::string& out, std::uint8_t lamps, std::string_view notice, TerminalSize size);

    bool linux_console_;
    bool drawn_ = false;
    PanelPlace place_ = PanelPlace::none;
    std::uint8_t lamps_ = 0;
    std::string notice_;
    bool title_pushed_ = false;
};

}  // namespace lampcore
