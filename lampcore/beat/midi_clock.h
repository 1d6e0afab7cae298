// SPDX-License-Identifier: MIT
// MIDI beat clock and the MIDI map: from the messages of a MIDI input and
// the times they came, the beats (every 24th clock, with the tempo of the
// latest 24 clocks), Start, Stop and Continue, and the keys of the map.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "beat/beat_event.h"
#include "beat/midi_map.h"
#include "beat/midi_parser.h"

namespace lampcore {

// Clocks a quarter note.
inline constexpr int midi_clocks_per_beat = 24;
// A clock that has not come for this long is lost.
inline constexpr std::int64_t midi_clock_lost_ns = 500'000'000;

class MidiClock {
public:
    // beats: whether clock and transport make beats (--beat midi); map: the
    // MIDI map, or nullptr.
    MidiClock(bool beats, const MidiMap* map) : beats_(beats), map_(map) {}

    void take(const MidiMessage& m, std::int64_t at_ns, std::vector<BeatEvent>& out);
    // Looks at the time: a clock that stopped coming is lost once.
    void tick(std::int64_t now_ns, std::vector<BeatEvent>& out);

private:
    bool beats_;
    const MidiMap* map_;
    std::deque<std::int64_t> clocks_;         // the times of the latest 25 clocks
    std::int64_t count_ = 0;                  // clocks since the song's start
    bool running_ = true;                     // until a Stop: a clock without Start counts from its first
    std::optional<BeatEvent::Kind> pending_;  // a Start or Continue waits for its first clock
    bool lost_ = false;
};

}  // namespace lampcore
