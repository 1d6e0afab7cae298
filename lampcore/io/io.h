// SPDX-License-Identifier: MIT
// The engine's operations on the machine: lamps, step timing, keyboard,
// text screen and prompts, random numbers, the timed pause, number
// conversions, and the ways a program ends.  All are plain functions called
// from the one thread of the program.
#pragma once

#include <cstdint>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>

#include "machine/keyboard.h"
#include "machine/screen.h"

namespace lampcore {

// ---- program-wide state, shared by the engine and the programs

// The key text that ended the latest pattern or wait_key.
extern KeyText last_key;
// Counts between two lamp steps: the reply to an interval prompt times 1000.
extern float step_interval;

// ---- how a program ends

// Thrown to end the program; main catches it and returns exit_code, so that
// every resource is released on the way out.
struct ProgramEnd {
    int exit_code = 0;
};

// Ends the program with exit code 0; the screen, the cursor, the lamps and
// any waiting key stay as they are.
[[noreturn]] void end_program();

// The stop on an arithmetic overflow: the report, the key prompt (only on a
// terminal) and exit code 0.  The address in the report names the place.
[[noreturn]] void overflow_failure(std::source_location where = std::source_location::current());

// The same stop with "Unzulässiger Funktionsaufruf".
[[noreturn]] void illegal_call_failure(std::source_location where = std::source_location::current());

// ---- numbers

// Rounds an expression's value to single precision as it is stored; a
// magnitude above the single-precision range is the overflow failure.
float store_single(long double x, std::source_location where = std::source_location::current());

// Nearest whole number, ties to even; outside the type's range it is the
// overflow failure.
std::int16_t round_to_int16(long double x, std::source_location where = std::source_location::current());
std::int32_t round_to_int32(long double x, std::source_location where = std::source_location::current());

// The greatest whole number not above x.
long double floor_value(long double x);

// ---- lamps and timing

// Writes the low 8 bits of value to every lamp output.
void set_lamps(std::int16_t value);

// Waits target counts (nothing for 0 or less).  Within a pattern the waits
// follow one another on absolute deadlines, so nothing between them adds
// drift.
void step_delay(float target);

// Starts a new run of back-to-back step delays from now.
void start_pacing();

// Whether the running pattern goes on at its first step (a beat source's
// Start), asked once before each step.
bool take_cycle_restart();

// The logical clock: the counts of all finished step delays.
long double logical_counts();

// Counts a wait that is no step delay as one of so many counts (nothing for
// 0 or less): a playlist's hold in real time.
void count_wait(long double counts);

// A short line of the options beside the lamps (the tempo, the keys of own
// patterns), shown at once with the lamp outputs' notices; "" for none.
void set_show_notice(std::string text);

// ---- keyboard

// The next waiting key, or "" at once.  (Under virtual time the poll at the
// end of a pattern cycle waits for the next key instead.)
KeyText poll_key();

// The poll at the end of a pattern cycle: poll_key, but under virtual time it
// waits for the next key.  Also pushes buffered lamp writes out.
KeyText poll_key_end_of_cycle();

// Waits for a key and stores it in last_key.
void wait_key();

// Waits up to seconds (n * 18 + round(n / 5) ticks of 1/18.2 s), or until a
// key goes down; that key stays waiting.
void pause_seconds(std::int32_t seconds);

// ---- screen

void clear_screen();
void print_line(std::string_view text);
void set_cursor(std::int16_t line, std::int16_t column);
void set_colour(std::int16_t foreground);
void set_text_mode();

// The screen model, read-only.
const Screen& screen();

// ---- prompts

// Shows the prompt and reads one number; refused replies are answered and
// asked for again.
float ask_number(std::string_view prompt);

// ask_number, but a reply that is empty or only blanks gives nullopt.
std::optional<float> ask_number_unless_empty(std::string_view prompt);

// Shows the prompt and reads one text.
std::string ask_text(std::string_view prompt);

// ---- random numbers

void seed_random_from_clock();
// 0 <= r < 1.
float random_unit();

}  // namespace lampcore
