// SPDX-License-Identifier: MIT
// The farewell screen, the exit sequence of the three programs.
#pragma once

namespace lampcore {

// Lamps off, a V of 46 credit lines in random colours with "IRBA" in green
// inside it, a pause of 10 seconds that a key going down ends, and the end of
// the program with exit code 0.  The picture stays on the screen.
[[noreturn]] void farewell_screen();

}  // namespace lampcore
