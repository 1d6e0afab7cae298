// SPDX-License-Identifier: MIT
// Whether a repeating playlist lets time pass: a list that comes round
// again and again without any time passing would only spin, so it is
// refused when it is read.
#pragma once

#include <functional>

#include "show/playlist.h"

namespace lampcore {

// Throws FileError "Zeile N: ..." (N: the last entry, after which the list
// starts again) when the list repeats and no pass through it can take time:
// no entry has a time, and every command that runs steps (runs_steps) runs
// them at a step interval of 0 or less, set by the list's own speed
// entries.  Without a speed entry the start interval holds, which is above 0.
void refuse_timeless_repeat(const Playlist& playlist, const std::function<bool(const KeyText&)>& runs_steps);

}  // namespace lampcore
