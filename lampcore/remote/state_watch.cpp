// SPDX-License-Identifier: MIT
// The remotes' state, kept from the program's thread.
#include "remote/state_watch.h"

#include "io/engine_state.h"
#include "io/io.h"
#include "machine/clock.h"
#include "machine/cp437.h"

namespace lampcore {

// Turns what the program reports as it runs into fields of the one RemoteState that the remotes
// are shown. A lamp byte is stored with its arrival time, a command key becomes the label of its
// button (empty if no command or own pattern has that key), and prompts go from CP437 to UTF-8.
// Lamp writes, commands and answers also take the step interval along, so a new tempo shows with
// the next of them.
std::string command_label(const std::vector<RemoteButton>& buttons, const KeyText& key)
{
    for (const RemoteButton& b : buttons)
        if (b.key == key && (b.kind == RemoteButton::Kind::command || b.kind == RemoteButton::Kind::own_pattern))
            return b.label;
    return {};
}

StateWatch::StateWatch(RemoteState& state, std::vector<RemoteButton> buttons)
    : state_(state), buttons_(std::move(buttons))
{
}

void StateWatch::look_at_tempo()
{
    // Without a positive clock rate the step counts as 0 seconds, which the page shows as a dash.
    const double cps = machine().counts_per_second;
    state_.set_tempo(static_cast<float>(static_cast<long double>(step_interval) / 1000.0L),
                     cps > 0 ? static_cast<double>(step_interval) / cps : 0.0);
}

void StateWatch::write(std::uint8_t byte, const LampTime&)
{
    state_.set_lamps(byte, monotonic_ns());
    look_at_tempo();
}

void StateWatch::command(const KeyText& key)
{
    state_.set_pattern(command_label(buttons_, key));
    state_.set_asking(Asking::keys);
    look_at_tempo();
}

void StateWatch::asking(std::string_view prompt, std::string_view refusal)
{
    state_.set_asking(Asking::reply, utf8_from_cp437(prompt), utf8_from_cp437(refusal));
}

void StateWatch::answered()
{
    state_.set_asking(Asking::keys);
    look_at_tempo();
}

void StateWatch::asking_key(std::string_view message) { state_.set_asking(Asking::any_key, utf8_from_cp437(message)); }

void StateWatch::farewell()
{
    state_.set_pattern({});
    state_.set_asking(Asking::farewell);
}

}  // namespace lampcore
