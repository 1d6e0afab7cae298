// SPDX-License-Identifier: MIT
// The engine's program-wide state as a whole: installing a machine puts all
// of it back to program start, and the machine installed.
#pragma once

#include "machine/machine.h"

namespace lampcore {

// Installs the machine and resets all engine state (screen, cursor, colour,
// last_key, step_interval, random state, logical clock) to program start.
void install_machine(const Machine& m);

// The installed machine.
Machine& machine();

}  // namespace lampcore
