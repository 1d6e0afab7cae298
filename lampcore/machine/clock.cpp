// SPDX-License-Identifier: MIT
// The monotonic clock, sleeping to absolute deadlines, and the time of day.
#include "machine/clock.h"

#include <cerrno>
#include <ctime>

#include "machine/signals.h"

namespace lampcore {

namespace {

// How long before the deadline the sleep would end and a busy wait take over.
// None: the kernel wakes a sleeper some tens of microseconds late, and a spin
// brings the step starts closer to their deadlines but leaves the step error
// as it is, at a cost in CPU time (the measurements are in doc/figures.md).
constexpr std::int64_t spin_ns = 0;

timespec to_timespec(std::int64_t ns)
{
    return timespec{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
}

}  // namespace

std::int64_t monotonic_ns()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void sleep_until_monotonic(std::int64_t deadline_ns)
{
    const std::int64_t wake = deadline_ns - spin_ns;
    while (monotonic_ns() < wake) {
        // A signal that came while the program ran between two sleeps
        // interrupts none of them: look before sleeping.
        check_stop_signals();
        timespec ts = to_timespec(wake);
        int rc = clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr);
        if (rc == 0 && wake == deadline_ns)
            return;  // an absolute sleep ends at its time: no clock to read again
        if (rc == EINTR)
            check_stop_signals();
        else if (rc != 0)
            break;
    }
    // Waits out what is left: the spin, or the rest after a sleep that failed.
    while (monotonic_ns() < deadline_ns) {
    }
}

double seconds_since_midnight()
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm local{};
    localtime_r(&ts.tv_sec, &local);
    const long hundredths = ts.tv_nsec / 10000000;
    return local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec + hundredths / 100.0;
}

}  // namespace lampcore
