// SPDX-License-Identifier: MIT
// The standard descriptors at the start of the program.
#pragma once

namespace lampcore {

// Opens /dev/null on each of the descriptors 0, 1 and 2 that is closed (a
// program started with `>&-` or `<&-`), so that no file or pipe the program
// opens later takes one of their numbers: the transcript would go into the
// trace file, or the prompt would read the program's own signal pipe.
// Call it before anything else is opened.
void open_closed_std_descriptors();

}  // namespace lampcore
