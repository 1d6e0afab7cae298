// SPDX-License-Identifier: MIT
// For the tests of the programs on the simulated machine: running a flow to
// its end, the expected lamp writes of pattern steps, and screen lines.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "io/io.h"
#include "sim/sim_machine.h"

namespace lampcore {

// What ended a flow: the program with its exit code, or the keys ran out.
struct FlowEnd {
    bool keys_ran_out = false;
    int exit_code = -1;
};

// Runs flow until the program ends or the typed keys run out.
inline FlowEnd run_flow(void (*flow)())
{
    try {
        flow();
    } catch (const ProgramEnd& e) {
        return {false, e.exit_code};
    } catch (const InputEnded&) {
        return {true};
    }
    return {};
}

// Appends one lamp write per byte, step counts apart, starting at t; t ends
// behind the last step.
inline void append_steps(std::vector<sim::LampWrite>& writes, long double& t, std::initializer_list<int> bytes,
                         long double step)
{
    for (int b : bytes) {
        writes.push_back({t, static_cast<std::uint8_t>(b)});
        t += step;
    }
}

// The text of a screen line without its trailing blanks.
inline std::string screen_line(int line)
{
    std::string t = screen_row_text(screen(), line);
    t.erase(t.find_last_not_of(' ') + 1);
    return t;
}

}  // namespace lampcore
