// SPDX-License-Identifier: MIT
// Time for the engine: the monotonic clock that paces the lamp steps, and the
// time of day that seeds the random generator.
#pragma once

#include <cstdint>

namespace lampcore {

class Clock {
public:
    virtual ~Clock() = default;
    // Monotonic nanoseconds.
    virtual std::int64_t now_ns() = 0;
    // Returns at the monotonic time deadline_ns (at once when it has passed).
    virtual void sleep_until(std::int64_t deadline_ns) = 0;
};

// Nanoseconds of CLOCK_MONOTONIC.
std::int64_t monotonic_ns();

// Sleeps until the absolute CLOCK_MONOTONIC time; a stop signal that arrives
// before or during the sleep throws StopSignal (check_stop_signals).
void sleep_until_monotonic(std::int64_t deadline_ns);

// Seconds since local midnight, with hundredths.
double seconds_since_midnight();

// The monotonic clock with plain sleeping.
class MonotonicClock final : public Clock {
public:
    std::int64_t now_ns() override { return monotonic_ns(); }
    void sleep_until(std::int64_t deadline_ns) override { sleep_until_monotonic(deadline_ns); }
};

}  // namespace lampcore
