// SPDX-License-Identifier: MIT
// The twelve light patterns, the loop that runs them until a key is pressed,
// the value for the half-speed blink patterns, and the intro demo.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "patterns/pattern_table.h"

namespace lampcore {

// A pattern read from a pattern file: bound to a key the menu leaves
// without a command, each step a lamp byte and a length in intervals.
struct FilePattern {
    std::string name;  // as the file writes it (UTF-8)
    std::string key;   // the key text that selects it
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint16_t> lengths;  // step i waits lengths[i] * V
    bool ends_dark = false;
    bool in_intro = false;  // runs in the intro, after the twelve
};

// The patterns of the pattern file, in file order; empty without one.
extern std::vector<FilePattern> file_patterns;

// When set, a running pattern takes a changed step_interval (or its half)
// from its next step on; when clear, only the value it was called with.
extern bool live_tempo;

// Runs whole cycles of the pattern until a cycle ends with a key waiting;
// that key is left in last_key.  v is what the pattern waits by
// (pattern_value).
void run_pattern(const Pattern& pattern, float v);
void run_file_pattern(const FilePattern& pattern, float v);

void chase_up(float v);
void chase_down(float v);
void blink_all(float v);
void chase_inside_out(float v);
void chase_outside_in(float v);
void blink_alternate(float v);
void fill_up(float v);
void fill_down(float v);
void fill_inside_out(float v);
void fill_outside_in(float v);
void blink_halves(float v);
// A random byte from 1 to 255 in every cycle.
void random_lamps(float v);

// The interval rounded to a whole number, halved toward zero.
float half_interval(float s);

// What a fixed pattern waits by at the step interval s: half_interval(s)
// for those that take the half (blink_all and blink_alternate), else s.
float pattern_value(const Pattern& pattern, float s);

// The twelve patterns in the intro order, then the file patterns that ask
// for it, each until a key ends it, then all lamps off.
void run_intro(float s);

}  // namespace lampcore
