// SPDX-License-Identifier: MIT
// Editing a reply line with keys, echoed into the screen model.
#pragma once

#include <string>

namespace lampcore::detail {

inline constexpr std::size_t max_reply_length = 255;

// Reads one reply line from the keyboard, echoed from the cursor onward:
// typing inserts (or overwrites after Insert), Left, Right, Home, End,
// Backspace and Delete edit, Esc erases the line, Enter ends it.  A further
// character past 255 is refused with a beep.  Ctrl-C stops the program.  On
// return the cursor stands right behind the reply.
std::string edit_reply_line();

}  // namespace lampcore::detail
