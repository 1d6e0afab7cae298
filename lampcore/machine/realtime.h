// SPDX-License-Identifier: MIT
// Real-time scheduling for the step timing: the program's thread at a fixed
// SCHED_FIFO priority, its memory locked and its timer slack narrowed, so
// that a busy machine wakes it on time.  A program at real-time priority
// must not take the machine: the step sleep gives the priority up while the
// program runs without sleeping (waits of zero or less, steps shorter than
// a wake-up) and takes it again for its next real sleep, and while it uses
// more than a share of the CPU over a window (steps so short that the
// sleeping takes the CPU).
#pragma once

#include <cstdint>
#include <stdexcept>

#include "machine/clock.h"

namespace lampcore {

// The priorities --realtime takes, and the one it takes without a value:
// below the interrupt threads of a real-time kernel (50).
inline constexpr int realtime_lowest_priority = 1;
inline constexpr int realtime_highest_priority = 99;
inline constexpr int realtime_default_priority = 40;

// The rights for real-time scheduling are missing; the message is one German
// line saying what is missing and what to do.
struct RealtimeRefused : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Locks the program's memory (now and from now on), narrows its timer
// slack, and puts the calling thread under SCHED_FIFO at priority (threads
// it starts later run normally).  Throws RealtimeRefused when the system
// does not allow it.
void enter_realtime(int priority);

// The priority the step sleep keeps; 0 when the program runs normally.
int realtime_priority();

// How much CPU time the program may use at real-time priority without
// sleeping in a step before it goes on at normal priority.  CPU time, not
// the time on the clock: a program held up by the machine (an interrupt, a
// stolen virtual CPU) is not spinning and keeps its priority.
inline constexpr std::int64_t realtime_run_limit_ns = 1'000'000;

// The share of one CPU the program may use at real-time priority, over a
// window of the last 100 ms (looked at every 25 ms): steps so short that
// the sleeping costs most of the CPU (12 to 20 us) sleep at every step and
// never make a run, but take the machine all the same.  Above the share the
// program goes on at normal priority, and takes its priority back once its
// share over a window is below half the limit.
inline constexpr long double realtime_max_share = 0.25L;
inline constexpr std::int64_t realtime_share_look_ns = 25'000'000;
inline constexpr std::int64_t realtime_share_window_ns = 4 * realtime_share_look_ns;

// The step delay's sleep on clock until deadline_ns (now_ns: the time just
// read).  Under real-time scheduling a wait too short to sleep counts as
// running; a program that used more CPU time than the run limit since its
// first such wait after it last woke goes on at normal priority, and gets
// its real-time priority back just before its next real sleep.  A share of
// the CPU over the last window above realtime_max_share does the same until
// the share is below half of it.  A step that sleeps reads no CPU clock,
// but for one look at the share every realtime_share_look_ns.
void step_sleep_until(Clock& clock, std::int64_t now_ns, std::int64_t deadline_ns);

}  // namespace lampcore
