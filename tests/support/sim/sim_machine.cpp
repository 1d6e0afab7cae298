// SPDX-License-Identifier: MIT
// The simulated machine.
#include "sim/sim_machine.h"

#include "io/engine_state.h"
#include "io/io.h"
#include "menu/start_dialog.h"
#include "patterns/patterns.h"
#include "show/tempo.h"

namespace lampcore::sim {

void SimKeyboard::type_all(std::string_view text)
{
    for (char c : text)
        type(KeyText(1, c));
}

KeyText SimKeyboard::poll_key()
{
    ++polls;
    // Only the front key is looked at: one due at 500 counts holds back all behind it while the
    // clock shows 400, even those due earlier.
    if (keys.empty() || keys.front().at_counts > logical_counts())
        return {};
    KeyText k = keys.front().key;
    keys.pop_front();
    return k;
}

KeyText SimKeyboard::read_key()
{
    // Scheduled times are ignored here. An empty queue throws instead of waiting forever, and
    // run_flow reports that as keys_ran_out.
    if (keys.empty())
        throw InputEnded{};
    KeyText k = keys.front().key;
    keys.pop_front();
    return k;
}

KeyText SimKeyboard::read_key_until(std::int64_t)
{
    // With idle_waits at 2, two calls time out and the third takes a key; the clock does not move.
    if (idle_waits > 0) {
        --idle_waits;
        return {};
    }
    return read_key();
}

std::optional<std::string> SimKeyboard::read_line(std::size_t max_length)
{
    if (!line_mode)
        return std::nullopt;
    if (lines.empty())
        throw InputEnded{};
    std::string l = lines.front();
    lines.pop_front();
    // The cut-off rest is dropped, not kept for the next prompt.
    if (l.size() > max_length)
        l.resize(max_length);
    return l;
}

bool SimKeyboard::pause(std::int64_t ns)
{
    // Returns at once and leaves the clock alone.
    pauses.push_back(ns);
    return key_during_pause;
}

void SimClock::sleep_until(std::int64_t deadline_ns)
{
    deadlines.push_back(deadline_ns);
    // A deadline already past is recorded but never turns the clock back.
    if (deadline_ns > now)
        now = deadline_ns;
}

std::vector<std::uint8_t> LampRecorder::bytes() const
{
    std::vector<std::uint8_t> b;
    for (const auto& w : writes)
        b.push_back(w.byte);
    return b;
}

void install(const Machine& m)
{
    install_machine(m);
    file_patterns.clear();
    live_tempo = false;
    take_nudges();
    set_beat_notice("");
    intro_answer.clear();
    start_settings = StartSettings{};
}

void SimMachine::install(bool virtual_time, const std::string& program_name)
{
    // The machine holds pointers to this object's parts, so the object must outlive its use.
    Machine m;
    m.keyboard = &keyboard;
    m.display = &display;
    m.clock = &clock;
    m.lamps = {&lamps};
    m.virtual_time = virtual_time;
    m.program_name = program_name;
    sim::install(m);
}

}  // namespace lampcore::sim
