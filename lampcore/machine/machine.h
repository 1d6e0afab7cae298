// SPDX-License-Identifier: MIT
// The machine the engine runs on: which keyboard, display, clock and lamp
// outputs it uses, and how time passes.  The program installs one at start
// (install_machine, io/engine_state.h); tests install a simulated one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "machine/clock.h"
#include "machine/display.h"
#include "machine/keyboard.h"
#include "machine/lamp_output.h"
#include "machine/program_watch.h"

namespace lampcore {

// What watches the steps: a beat source sets the next step's interval when
// a step ends, and may ask for the pattern's first step.
class StepWatcher {
public:
    virtual ~StepWatcher() = default;
    // A step delay of wait_counts ended; the next step starts at the
    // logical time counts and, in real time, at the monotonic deadline_ns.
    virtual void step_ended(long double wait_counts, long double counts, std::int64_t deadline_ns) = 0;
    // Whether the running pattern goes on at its first step (once).
    virtual bool take_cycle_restart() { return false; }
};

struct Machine {
    Keyboard* keyboard = nullptr;
    Display* display = nullptr;
    Clock* clock = nullptr;
    std::vector<LampOutput*> lamps;
    // Told what the program does, for a remote page; none: nobody.
    ProgramWatch* watch = nullptr;
    StepWatcher* steps = nullptr;  // none: the steps follow the interval alone
    // Delays take no real time, and the poll at the end of a pattern cycle
    // waits for the next key, so every key ends exactly one cycle.
    bool virtual_time = false;
    // The keyboard hands out its keys on the clock (a playlist): the poll at
    // the end of a cycle only looks, also under virtual time.
    bool keys_follow_time = false;
    // Real-time length of the counts of step_delay.
    double counts_per_second = 600000.0;
    // Named in the report of a failure stop.
    std::string program_name = "funkelwerk";
    // Told the lamp outputs' notices as they change during the run ("" once
    // every output is well again); none: only the display shows them.
    void (*log_notice)(const std::string& notice) = nullptr;
};

}  // namespace lampcore
