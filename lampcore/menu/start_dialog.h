// SPDX-License-Identifier: MIT
// The start-up dialog: title, step interval and the intro question.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lampcore {

// The reply to the intro question; only "j" starts the intro.
extern std::string intro_answer;

// What the command line sets for the start-up dialog.
struct StartSettings {
    // The step interval to start with (--bpm); an empty reply to the
    // interval prompt takes it.
    std::optional<float> interval;
    bool ask_interval = true;                 // false: interval is taken without the prompt
    std::optional<std::string> intro_answer;  // set: the intro prompt is not shown
};
extern StartSettings start_settings;

// Shows the prompt, reads a number and stores it times 1000 in step_interval.
void ask_step_interval(std::string_view prompt);

// Clears the screen, switches the lamps off, shows the title and asks for
// the interval and the intro.  With run_intro_now, an answer of "j" runs the
// intro before it returns.
void start_dialog(std::string_view interval_prompt, bool run_intro_now);

}  // namespace lampcore
