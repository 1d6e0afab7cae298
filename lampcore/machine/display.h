// SPDX-License-Identifier: MIT
// Where the screen model is shown.  The engine owns the Screen; after every
// change it hands one small notice to the display, which decides how (and
// whether) to show it: a terminal redraws changed cells, a transcript writes
// printed lines, a test display does nothing.
#pragma once

#include <cstdint>
#include <string_view>

#include "machine/screen.h"

namespace lampcore {

class Display {
public:
    virtual ~Display() = default;

    // The screen was cleared.
    virtual void cleared(const Screen&) {}
    // Text was printed at the cursor (the model already holds it).
    virtual void printed(const Screen&, std::string_view /*cp437*/) {}
    // print_line's new line was made.
    virtual void new_line(const Screen&) {}
    // The reply being typed changed; its echo is in the model, and
    // reply_cp437 is all of it so far.
    virtual void editing(const Screen& s, std::string_view /*reply_cp437*/) { changed(s); }
    // A reply line was finished with Enter; its echo is in the model.
    virtual void replied(const Screen&, std::string_view /*cp437*/) {}
    // Anything else changed: cursor, colour, the echo of a reply being typed.
    virtual void changed(const Screen&) {}
    // The lamp byte, for a display that draws the lamps.
    virtual void lamps(std::uint8_t /*byte*/) {}
    // A short notice about a lamp output (empty: all is well), for a display
    // that draws the lamps.
    virtual void lamp_notice(std::string_view /*text*/) {}
    // A refused keystroke.
    virtual void beep() {}
    // Everything shown now, before the program waits or ends.
    virtual void flush() {}

    // True when the display is a terminal the user looks at.
    virtual bool is_terminal() const { return false; }
};

}  // namespace lampcore
