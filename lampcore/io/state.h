// SPDX-License-Identifier: MIT
// The engine's own state, shared by the files of this folder: the installed
// machine, the screen model, the clocks and the random generator.
#pragma once

#include <cstdint>
#include <random>

#include "machine/machine.h"
#include "machine/screen.h"

namespace lampcore::detail {

struct EngineState {
    Machine machine;
    Screen screen;
    // Logical clock: counts of all finished step delays.
    long double counts = 0;
    // Pacing of back-to-back step delays: the deadline of the latest one is
    // origin + pace_counts counts.
    std::int64_t pace_origin_ns = 0;
    long double pace_counts = 0;
    // Monotonic time of program start, for the lamp times.
    std::int64_t start_ns = 0;
    std::mt19937 random;
    // Latest notice shown for the lamp outputs.
    std::string lamp_notice;
    // Latest notice of the outputs alone told to machine.log_notice.
    std::string logged_notice;
    // The options' own line beside the lamps (tempo, keys of own patterns).
    std::string show_notice;
    // A cycle ended: the outputs and the display are pushed out after the
    // next step's lamp write, in its slack, not before it at the deadline.
    bool flush_due = false;
};

EngineState& state();

// Writes text at the cursor and tells the display.
void write_text(std::string_view text);
// A new line as print_line makes it, told to the display.
void new_line();
// Flushes lamp outputs and the display before the program waits or ends.
void flush_outputs();
// The flush a cycle's end asked for, if it has not happened yet.
void flush_if_due();
// Waits for the next key; meanwhile the lamp outputs' notices stay current
// on the display.
KeyText next_key();

}  // namespace lampcore::detail
