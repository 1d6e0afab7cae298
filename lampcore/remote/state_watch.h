// SPDX-License-Identifier: MIT
// Keeps the remotes' state current from the program's thread: a lamp output
// for the lamps, a ProgramWatch for the command and the prompt, and a look
// at the interval whenever the keys are looked at.
#pragma once

#include <vector>

#include "machine/lamp_output.h"
#include "machine/program_watch.h"
#include "remote/remote_menu.h"
#include "remote/remote_state.h"

namespace lampcore {

class StateWatch final : public ProgramWatch, public LampOutput {
public:
    StateWatch(RemoteState& state, std::vector<RemoteButton> buttons);

    // LampOutput
    void write(std::uint8_t byte, const LampTime& when) override;

    // ProgramWatch
    void command(const KeyText& key) override;
    void asking(std::string_view prompt, std::string_view refusal) override;
    void answered() override;
    void asking_key(std::string_view message) override;
    void farewell() override;

    // Takes step_interval into the state.
    void look_at_tempo();

private:
    RemoteState& state_;
    std::vector<RemoteButton> buttons_;
};

}  // namespace lampcore
