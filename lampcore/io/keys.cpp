// SPDX-License-Identifier: MIT
// Keyboard operations: polling, waiting for a key, and the timed pause.
#include <cmath>

#include "io/io.h"
#include "io/state.h"

namespace lampcore {

using detail::state;

namespace detail {

KeyText next_key()
{
    // How often a waiting program looks whether a lamp output went down or
    // came back.
    constexpr std::int64_t notice_refresh_ns = 500'000'000;
    auto& s = state();
    for (;;) {
        flush_outputs();
        if (!s.machine.clock || s.machine.virtual_time)
            return s.machine.keyboard->read_key();
        KeyText key = s.machine.keyboard->read_key_until(s.machine.clock->now_ns() + notice_refresh_ns);
        if (!key.empty())
            return key;
    }
}

}  // namespace detail

KeyText poll_key() { return state().machine.keyboard->poll_key(); }

KeyText poll_key_end_of_cycle()
{
    auto& s = state();
    if (s.machine.virtual_time && !s.machine.keys_follow_time) {
        detail::flush_outputs();
        return s.machine.keyboard->read_key();
    }
    // At the deadline of the next step: its lamp byte comes first, the
    // flush after it (or before whatever the program does next).
    s.flush_due = true;
    return s.machine.keyboard->poll_key();
}

void wait_key() { last_key = detail::next_key(); }

void pause_seconds(std::int32_t seconds)
{
    auto& s = state();
    detail::flush_outputs();
    if (seconds <= 0 || s.machine.virtual_time)
        return;
    // The PC system clock ticks 1193182 / 65536 times a second.
    const long double ticks = seconds * 18.0L + std::nearbyint(seconds / 5.0L);
    const long double ns = ticks * 65536.0L / 1193182.0L * 1e9L;
    s.machine.keyboard->pause(static_cast<std::int64_t>(ns));
}

}  // namespace lampcore
