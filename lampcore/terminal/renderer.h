// SPDX-License-Identifier: MIT
// Draws the 80 x 25 screen model into the terminal's top-left corner with
// the lamp panel beside or on it: each frame carries only the cells that
// differ from what the terminal shows, and the cursor at the model's
// cursor.  A terminal of 24 rows shows lines 1 to 24; a smaller one (or one
// narrower than 80 columns) shows a short notice instead until it grows
// again.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "machine/screen.h"
#include "terminal/lamp_panel.h"
#include "terminal/terminfo.h"
#include "terminal/tty.h"

namespace lampcore {

// The notice shown while the terminal is too small for the screen.
inline constexpr std::string_view too_small_notice =
    "Das Fenster ist zu klein. Bitte auf mindestens 80 x 24 Zeichen vergr\u00F6\u00DFern.";

// True when a terminal of that size can show the screen.
bool screen_fits(TerminalSize size);

class ScreenRenderer {
public:
    // Draws with the sequences of the terminal caps describes.  panel: draw
    // the lamp panel, in ASCII when panel_ascii is true.
    ScreenRenderer(TerminalCaps caps, bool panel, bool panel_ascii = false);

    // The terminal it draws for.
    const TerminalCaps& caps() const { return caps_; }

    // The bytes of one frame that bring the terminal from what it shows to
    // screen, lamps and notice at the given size; empty when it shows them
    // already.  A changed size, or an invalidate() before, clears the
    // terminal and draws everything.
    std::string frame(const Screen& screen, std::uint8_t lamps, std::string_view notice, TerminalSize size);

    // Forgets what the terminal shows.
    void invalidate();

    // The bytes that hand the terminal back: the panel taken away, the
    // screen as the model has it, the cursor at the model's cursor, normal
    // colours, the cursor visible, the window title as it was.  The next
    // frame starts anew.
    std::string release(const Screen& screen, TerminalSize size);

private:
    // A cell of the terminal: a code page 437 glyph in a PC colour on black,
    // or blank in the terminal's own colours (plain).
    struct Shown {
        Cell cell;
        bool plain = true;
        bool operator==(const Shown&) const = default;
    };
    static_assert(sizeof(Shown) == 3, "rows of Shown are compared as bytes");

    // Clears the terminal and starts a full frame at that size.
    void begin_full(std::string& out, TerminalSize size);
    // Brings the terminal to the model, with the panel when with_panel is
    // true; the bytes go to out.
    void append_changes(std::string& out, const Screen& screen, std::uint8_t lamps, std::string_view notice,
                        bool with_panel);
    // Sets, changes or gives back the window title.
    void append_title_change(std::string& out, const std::string& wanted);

    TerminalCaps caps_;
    bool panel_;
    PanelLook look_;
    bool valid_ = false;         // drawn_ holds what the terminal shows
    bool notice_shown_ = false;  // the terminal shows the too-small notice
    TerminalSize drawn_size_{};
    std::vector<Shown> drawn_;  // rows x cols of the terminal, row by row
    std::string title_;         // the title set; empty: the terminal's own
    bool title_pushed_ = false;
    int cursor_line_ = 0;  // where the terminal's cursor was left; 0: unknown
    int cursor_column_ = 0;
};

}  // namespace lampcore
