// SPDX-License-Identifier: MIT
// Where a beat source meets the program: at the end of each step it hands
// the beats that came to the follower and sets the next step's interval
// through the tempo (show/tempo.h); in front of the keyboard it adds the
// keys of the MIDI map; it keeps the line beside the lamps current and
// holds the running pattern while MIDI Stop holds it.
#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "beat/beat_event.h"
#include "beat/beat_follower.h"
#include "machine/clock.h"
#include "machine/keyboard.h"
#include "machine/machine.h"

namespace lampcore {

struct BeatFeed {
    std::string name;                  // the source beside the lamps: "MIDI", "Audio", "Datei"
    BeatFollower* follower = nullptr;  // nullptr: only the keys of the MIDI map
    BeatQueue* queue = nullptr;        // what the source's thread sends
    std::vector<BeatEvent> track;      // a track's beats, from its start
    std::int64_t track_origin_ns = 0;  // when the track starts (real time)
};

class BeatKeyboard final : public Keyboard, public StepWatcher {
public:
    BeatKeyboard(Keyboard& keyboard, Clock& clock, BeatFeed feed);

    // Keyboard
    KeyText poll_key() override;
    KeyText read_key() override { return read_key_until(-1); }
    KeyText read_key_until(std::int64_t deadline_ns) override;
    std::optional<std::string> read_line(std::size_t max_length) override { return keyboard_.read_line(max_length); }
    bool pause(std::int64_t ns) override { return keyboard_.pause(ns); }
    void discard() override;
    bool is_terminal() const override { return keyboard_.is_terminal(); }

    // StepWatcher
    void step_ended(long double wait_counts, long double counts, std::int64_t deadline_ns) override;
    bool take_cycle_restart() override;

    // Shows the source, the tempo and whether it is locked beside the lamps.
    void refresh_notice();

private:
    // Hands what came up to now_ns to the follower and the pending keys.
    void take_events(std::int64_t now_ns);
    void take(const BeatEvent& e);
    void hold();

    Keyboard& keyboard_;
    Clock& clock_;
    BeatFeed feed_;
    std::size_t next_track_ = 0;
    std::deque<KeyText> pending_;
    float interval_set_ = 0;  // the step_interval set here last
    std::string source_notice_;
    bool restart_ = false;
};

}  // namespace lampcore
