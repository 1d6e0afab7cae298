// SPDX-License-Identifier: MIT
// Lamp writes, pushing the lamp outputs out, and the step timing.
#include <algorithm>
#include <cmath>
#include <limits>

#include "io/io.h"
#include "io/state.h"
#include "machine/realtime.h"
#include "machine/signals.h"

namespace lampcore {

using detail::state;

void set_lamps(std::int16_t value)
{
    auto& s = state();
    const auto byte = static_cast<std::uint8_t>(value & 0xFF);
    LampTime when{s.counts, 0, s.start_ns};
    if (s.machine.clock)
        when.ns = s.machine.clock->now_ns() - s.start_ns;
    for (LampOutput* out : s.machine.lamps)
        out->write(byte, when);
}

namespace detail {

void flush_if_due()
{
    if (state().flush_due)
        flush_outputs();
}

void flush_outputs()
{
    auto& s = state();
    s.flush_due = false;
    std::string outputs;
    for (LampOutput* out : s.machine.lamps) {
        out->flush();
        std::string n = out->notice();
        if (!n.empty()) {
            if (!outputs.empty())
                outputs += "; ";
            outputs += n;
        }
    }
    if (s.machine.log_notice && outputs != s.logged_notice) {
        s.logged_notice = outputs;
        s.machine.log_notice(outputs);
    }
    std::string notice = s.show_notice;
    if (!outputs.empty())
        notice += (notice.empty() ? "" : "; ") + outputs;
    if (s.machine.display) {
        if (notice != s.lamp_notice) {
            s.lamp_notice = notice;
            s.machine.display->lamp_notice(notice);
        }
        s.machine.display->flush();
    }
}

}  // namespace detail

void set_show_notice(std::string text)
{
    auto& s = state();
    if (text == s.show_notice)
        return;
    s.show_notice = std::move(text);
    // Shown at once, also in the middle of a step.
    detail::flush_outputs();
}

long double logical_counts() { return state().counts; }

void count_wait(long double counts)
{
    if (counts > 0)
        state().counts += counts;
}

void start_pacing()
{
    auto& s = state();
    s.pace_counts = 0;
    s.pace_origin_ns = s.machine.clock ? s.machine.clock->now_ns() : 0;
}

namespace {

// A pacing deadline that has fallen this far behind (the program was
// stopped, the machine suspended) starts afresh instead of racing to catch up.
constexpr std::int64_t max_lag_ns = 250'000'000;
constexpr long double max_deadline_ns = static_cast<long double>(std::numeric_limits<std::int64_t>::max() / 2);

}  // namespace

void step_delay(float target)
{
    auto& s = state();
    // A step that takes no time (an interval of 0, virtual time) sleeps
    // nowhere that would see a stop signal: look here, once a step.
    check_stop_signals();
    // The step's lamp byte is out: now there is time for the rest.
    detail::flush_if_due();
    // Every target is a duration: 0 or less waits nothing, fractions and
    // large counts wait their time.
    const long double t = target > 0 ? static_cast<long double>(target) : 0.0L;
    s.counts += t;
    if (s.machine.virtual_time || !s.machine.clock) {
        if (s.machine.steps)
            s.machine.steps->step_ended(t, s.counts, 0);
        return;
    }
    Clock& clock = *s.machine.clock;
    s.pace_counts += t;
    long double deadline = s.pace_origin_ns + s.pace_counts * 1e9L / s.machine.counts_per_second;
    deadline = std::min(deadline, max_deadline_ns);
    const std::int64_t now = clock.now_ns();
    if (deadline < static_cast<long double>(now - max_lag_ns)) {
        s.pace_origin_ns = now;
        s.pace_counts = t;
        deadline = std::min(now + t * 1e9L / s.machine.counts_per_second, max_deadline_ns);
    }
    const auto deadline_ns = static_cast<std::int64_t>(std::llround(deadline));
    step_sleep_until(clock, now, deadline_ns);
    if (s.machine.steps)
        s.machine.steps->step_ended(t, s.counts, deadline_ns);
}

bool take_cycle_restart()
{
    StepWatcher* w = state().machine.steps;
    return w && w->take_cycle_restart();
}

}  // namespace lampcore
