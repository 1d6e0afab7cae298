// SPDX-License-Identifier: MIT
// The shared main of the three programs: the command line, the machine they
// run on, and the exit code of every way out.
#pragma once

#include "program/options.h"

namespace lampcore {

// Parses the command line, sets up the keyboard, screen and lamp outputs,
// runs info.flow and returns the exit code: 0 for the program's own ends,
// 2 for a bad command line or an output that cannot be opened, 128 + signal
// for a stop signal.
int run_program(int argc, char** argv, const ProgramInfo& info);

}  // namespace lampcore
