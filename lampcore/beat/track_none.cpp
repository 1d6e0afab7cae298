// SPDX-License-Identifier: MIT
// A build without libsndfile: no beats from files.
#include "beat/beat_source.h"

namespace lampcore {

bool beat_files_built() { return false; }

std::vector<BeatEvent> read_track_beats(const std::string&)
{
    throw BeatError("--beat file: ist in diesem Programm nicht eingebaut (libsndfile fehlte beim Bauen)");
}

}  // namespace lampcore
