// SPDX-License-Identifier: MIT
// The engine's program-wide state and installing the machine.
#include "io/engine_state.h"

#include "io/io.h"
#include "io/state.h"

namespace lampcore {

KeyText last_key;
float step_interval = 0;

namespace detail {

EngineState& state()
{
    // Built on the first call, so code running during another source file's static initialisation
    // can already use it.
    static EngineState s;
    return s;
}

}  // namespace detail

void install_machine(const Machine& m)
{
    auto& s = detail::state();
    s.machine = m;
    s.screen = Screen{};
    s.counts = 0;
    s.pace_counts = 0;
    // The clock is optional, and without one both origins are 0. One shared reading makes pacing
    // deadlines and lamp times start at the same instant.
    s.pace_origin_ns = m.clock ? m.clock->now_ns() : 0;
    s.start_ns = s.pace_origin_ns;
    s.random = std::mt19937{};
    s.lamp_notice.clear();
    s.logged_notice.clear();
    s.show_notice.clear();
    s.flush_due = false;
    last_key.clear();
    step_interval = 0;
}

Machine& machine() { return detail::state().machine; }

}  // namespace lampcore
