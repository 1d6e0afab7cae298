// SPDX-License-Identifier: MIT
// The start-up dialog shared by the three programs.
#include "menu/start_dialog.h"

#include "io/io.h"
#include "patterns/patterns.h"

namespace lampcore {

std::string intro_answer;
StartSettings start_settings;

namespace {

constexpr std::string_view title_line = "                   Funkelwerk";
constexpr std::string_view intro_prompt = "   Intro ? (j/n): ";

}  // namespace

void ask_step_interval(std::string_view prompt)
{
    step_interval = store_single(static_cast<long double>(ask_number(prompt)) * 1000.0L);
}

namespace {

// The interval of the start-up dialog, as the settings ask for it.
void ask_start_interval(std::string_view prompt)
{
    if (!start_settings.interval) {
        ask_step_interval(prompt);
        return;
    }
    // The interval the options gave, unless a reply to the prompt replaces it.
    const std::optional<float> reply =
        start_settings.ask_interval ? ask_number_unless_empty(prompt) : std::optional<float>{};
    step_interval = reply ? store_single(static_cast<long double>(*reply) * 1000.0L) : *start_settings.interval;
}

}  // namespace

void start_dialog(std::string_view interval_prompt, bool run_intro_now)
{
    last_key = "0";
    clear_screen();
    set_lamps(0);
    print_line("");
    print_line(title_line);
    print_line("");
    ask_start_interval(interval_prompt);
    intro_answer = start_settings.intro_answer ? *start_settings.intro_answer : ask_text(intro_prompt);
    if (run_intro_now && intro_answer == "j")
        run_intro(step_interval);
}

}  // namespace lampcore
