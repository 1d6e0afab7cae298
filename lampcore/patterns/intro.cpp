// SPDX-License-Identifier: MIT
// The intro demo: all twelve patterns, one after the other.
#include "io/engine_state.h"
#include "io/io.h"
#include "patterns/patterns.h"

namespace lampcore {

namespace {

// The fixed patterns in the order the intro runs them; the random pattern
// comes last.
constexpr const Pattern* intro_order[] = {
    &fixed_pattern("chase_up"),         &fixed_pattern("chase_down"),       &fixed_pattern("blink_all"),
    &fixed_pattern("chase_inside_out"), &fixed_pattern("chase_outside_in"), &fixed_pattern("blink_alternate"),
    &fixed_pattern("fill_up"),          &fixed_pattern("fill_down"),        &fixed_pattern("blink_halves"),
    &fixed_pattern("fill_inside_out"),  &fixed_pattern("fill_outside_in"),
};

}  // namespace

void run_intro(float s)
{
    ProgramWatch* watch = machine().watch;
    for (const Pattern* p : intro_order) {
        if (watch)
            watch->command(KeyText(p->key));
        run_pattern(*p, pattern_value(*p, s));
    }
    if (watch)
        watch->command("+");
    random_lamps(s);
    for (const FilePattern& p : file_patterns)
        if (p.in_intro) {
            if (watch)
                watch->command(p.key);
            run_file_pattern(p, s);
        }
    set_lamps(0);
}

}  // namespace lampcore
