// SPDX-License-Identifier: MIT
// The cycle loop of the patterns, the random pattern, and the value the
// fixed patterns wait by.
#include "io/io.h"
#include "patterns/patterns.h"

namespace lampcore {

std::vector<FilePattern> file_patterns;
bool live_tempo = false;

namespace {

// The value a running pattern waits by: the one it was called with, or,
// under live tempo, the one formed from step_interval once that changed.
class PatternValue {
public:
    // fixed: the fixed pattern that runs, nullptr for the others (they wait
    // by the interval itself).
    PatternValue(float v, const Pattern* fixed) : v_(v), fixed_(fixed), interval_(step_interval) {}
    float now()
    {
        if (live_tempo && step_interval != interval_) {
            interval_ = step_interval;
            v_ = fixed_ ? pattern_value(*fixed_, interval_) : interval_;
        }
        return v_;
    }

private:
    float v_;
    const Pattern* fixed_;
    float interval_;
};

// Runs cycles of count steps until a cycle ends with a key waiting.  step
// writes step i's byte and waits after it, by the value it is given.
template <class Step>
void cycle_until_key(std::size_t count, bool ends_dark, PatternValue value, Step step)
{
    start_pacing();
    for (;;) {
        for (std::size_t i = 0; i < count; ++i) {
            if (take_cycle_restart())
                i = 0;
            step(i, value.now());
        }
        if (ends_dark)
            set_lamps(0);
        last_key = poll_key_end_of_cycle();
        if (!last_key.empty())
            return;
    }
}

}  // namespace

void run_pattern(const Pattern& pattern, float v)
{
    cycle_until_key(pattern.byte_count, pattern.ends_dark, PatternValue(v, &pattern), [&](std::size_t i, float value) {
        const float wait = pattern.blink ? store_single(static_cast<long double>(value) + blink_bonus) : value;
        set_lamps(pattern.bytes[i]);
        step_delay(wait);
    });
}

void run_file_pattern(const FilePattern& pattern, float v)
{
    cycle_until_key(pattern.bytes.size(), pattern.ends_dark, PatternValue(v, nullptr), [&](std::size_t i, float value) {
        const float wait = store_single(static_cast<long double>(value) * pattern.lengths[i]);
        set_lamps(pattern.bytes[i]);
        step_delay(wait);
    });
}

void chase_up(float v) { run_pattern(fixed_pattern("chase_up"), v); }
void chase_down(float v) { run_pattern(fixed_pattern("chase_down"), v); }
void blink_all(float v) { run_pattern(fixed_pattern("blink_all"), v); }
void chase_inside_out(float v) { run_pattern(fixed_pattern("chase_inside_out"), v); }
void chase_outside_in(float v) { run_pattern(fixed_pattern("chase_outside_in"), v); }
void blink_alternate(float v) { run_pattern(fixed_pattern("blink_alternate"), v); }
void fill_up(float v) { run_pattern(fixed_pattern("fill_up"), v); }
void fill_down(float v) { run_pattern(fixed_pattern("fill_down"), v); }
void fill_inside_out(float v) { run_pattern(fixed_pattern("fill_inside_out"), v); }
void fill_outside_in(float v) { run_pattern(fixed_pattern("fill_outside_in"), v); }
void blink_halves(float v) { run_pattern(fixed_pattern("blink_halves"), v); }

void random_lamps(float v)
{
    seed_random_from_clock();
    cycle_until_key(1, false, PatternValue(v, nullptr), [](std::size_t, float value) {
        const long double r = random_unit();
        set_lamps(round_to_int16(floor_value(r * 255.0L) + 1));
        step_delay(value);
    });
}

float half_interval(float s)
{
    const std::int32_t n = round_to_int32(s);
    return static_cast<float>(n / 2);
}

float pattern_value(const Pattern& pattern, float s) { return pattern.takes_half ? half_interval(s) : s; }

}  // namespace lampcore
