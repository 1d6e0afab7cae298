// Draws the 80 x 25 screen model into the terminal's top-left corner: each
// frame carries only the cells that differ from what the terminal shows,
// the lamp panel's changes, and the cursor at the model's cursor.  A
// terminal of 24 rows shows lines 1 to 24; a smaller one (or one narrower
// than 80 columns) shows a short notice instead until it grows again.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "machine/screen.h"
#include "terminal/lamp_panel.h"
#include "terminal/tty.h"

namespace lampcore {

// The notice shown while the terminal is too small for the screen.
inline constexpr std::string_view too_small_notice =
    "Das Fenster ist zu klein. Bitte auf mindestens 80 x 24 Zeichen vergr\u00F6\u00DFern.";

// True when a terminal of that size can show the screen.
bool screen_fits(TerminalSize size);

class ScreenRenderer {
public:
    // linux_console: the terminal is the Linux console (bright colours as
    // bold, no window title).  panel: draw the lamp panel.
    ScreenRenderer(bool linux_console, bool panel);

    // The bytes of one frame that bring the terminal from what it shows to
    // screen, lamps and notice at the given size; empty when it shows them
    // already.  A changed size, or an invalidate() before, clears the
    // terminal and draws everything.
    std::string frame(const Screen& screen, std::uint8_t lamps, std::string_view notice, TerminalSize size);

    // Forgets what the terminal shows.
    void invalidate();

    // The bytes that hand the terminal back: the cursor at the model's
    // cursor, normal colours, the cursor visible, the window title as it
    // was.  The next frame starts anew.
    std::string release(const Screen& screen, TerminalSize size);

private:
    // Appends the changed cells of the visible lines.
    void append_cells(std::string& out, const Screen& screen, int lines, bool full);

    bool linux_console_;
    std::optional<LampPanel> panel_;
    bool valid_ = false;          // drawn_ holds what the terminal shows
    bool notice_shown_ = false;   // the terminal shows the too-small notice
    TerminalSize drawn_size_{};
    std::array<std::array<Cell, screen_columns>, screen_lines> drawn_{};
    int cursor_line_ = 0;         // where the terminal's cursor was left; 0: unknown
    int cursor_column_ = 0;
};

}  // namespace lampcore
