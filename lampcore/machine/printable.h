// SPDX-License-Identifier: MIT
// Text from outside (a file, the command line) made safe to show on a
// terminal: what could move the cursor, set the window title or hide itself
// is written as an escape a reader can see.
#pragma once

#include <string>
#include <string_view>

namespace lampcore {

// The UTF-8 text with every control byte (but line feed and tab) and every
// byte that is no UTF-8 as "\xHH", and the C1 controls and the invisible
// format characters (the byte-order mark, zero-width and direction marks) as
// "\uHHHH".  Printable text, backslashes included, stays as it is, so the
// result shown again is unchanged.
std::string printable(std::string_view utf8);

}  // namespace lampcore
