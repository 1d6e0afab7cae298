// The cycle loop of the patterns, the random pattern and half_interval.
#include "io/io.h"
#include "patterns/patterns.h"

namespace lampcore {

void run_pattern(const Pattern& pattern, float v)
{
    const float wait = pattern.blink ? store_single(static_cast<long double>(v) + blink_bonus) : v;
    start_pacing();
    for (;;) {
        for (std::size_t i = 0; i < pattern.byte_count; ++i) {
            set_lamps(pattern.bytes[i]);
            step_delay(wait);
        }
        if (pattern.ends_dark)
            set_lamps(0);
        last_key = poll_key_end_of_cycle();
        if (!last_key.empty())
            return;
    }
}

void chase_up(float v) { run_pattern(fixed_patterns[0], v); }
void chase_down(float v) { run_pattern(fixed_patterns[1], v); }
void blink_all(float v) { run_pattern(fixed_patterns[2], v); }
void chase_inside_out(float v) { run_pattern(fixed_patterns[3], v); }
void chase_outside_in(float v) { run_pattern(fixed_patterns[4], v); }
void blink_alternate(float v) { run_pattern(fixed_patterns[5], v); }
void fill_up(float v) { run_pattern(fixed_patterns[6], v); }
void fill_down(float v) { run_pattern(fixed_patterns[7], v); }
void fill_inside_out(float v) { run_pattern(fixed_patterns[8], v); }
void fill_outside_in(float v) { run_pattern(fixed_patterns[9], v); }
void blink_halves(float v) { run_pattern(fixed_patterns[10], v); }

void random_lamps(float v)
{
    seed_random_from_clock();
    start_pacing();
    for (;;) {
        const long double r = random_unit();
        set_lamps(round_to_int16(floor_value(r * 255.0L) + 1));
        step_delay(v);
        last_key = poll_key_end_of_cycle();
        if (!last_key.empty())
            return;
    }
}

float half_interval(float s)
{
    const std::int32_t n = round_to_int32(s);
    return static_cast<float>(n / 2);
}

}  // namespace lampcore
