// SPDX-License-Identifier: MIT
// The menu of the three programs: the menu screen, the command table, the
// dispatch of last_key, the code and speed commands, and the menu loop of
// funkelwerk_a and funkelwerk_b.  The programs differ only in the texts and
// settings of a MenuVariant.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "machine/keyboard.h"
#include "patterns/patterns.h"

namespace lampcore {

// What follows a command: dispatch the current last_key again, or show the
// menu again.
enum class MenuNext { dispatch, redisplay };

// The code command of a program that has one.
struct CodeCommand {
    std::string_view prompt;
    // What follows once a code was shown and a key pressed.
    MenuNext after_shown_code = MenuNext::redisplay;
};

// The texts and settings in which the programs differ.
struct MenuVariant {
    std::string_view start_prompt{};        // the interval prompt of the start dialog
    std::string_view speed_prompt{};        // the interval prompt of the speed command
    std::string_view blink_halves_label{};  // the menu line of "ü"
    std::string_view speed_label{};         // the menu line of "s"
    const CodeCommand* code = nullptr;      // none: no code command and no menu line for it
};

// What a row of the command table runs.
enum class MenuCommand {
    pattern,       // the row's fixed pattern, with a copy of step_interval or its half
    file_pattern,  // the row's pattern from the pattern file, with a copy of step_interval
    random_lamps,  // random_lamps with a copy of step_interval
    lamps,         // set_lamps with the row's byte, then wait_key
    code,          // the code command
    speed,         // the speed command
    farewell,      // farewell_screen; the program ends
    no_command,    // last_key := "0"
};

// One row of a command table.
struct MenuRow {
    std::string_view key;  // compared whole with last_key
    MenuCommand command;
    const Pattern* pattern = nullptr;  // for MenuCommand::pattern
    std::int16_t lamp_byte = 0;        // for MenuCommand::lamps
    MenuNext then = MenuNext::dispatch;
    const FilePattern* file_pattern = nullptr;  // for MenuCommand::file_pattern
};

// The row for every text that no row of the table has.
inline constexpr MenuRow no_command_row{"", MenuCommand::no_command};

// The command table of a variant, in the order the dispatch compares; the
// patterns of the pattern file come last.
std::vector<MenuRow> command_table(const MenuVariant& variant);

// True when the key is a command of the menu of any of the programs.
bool is_menu_key(const KeyText& key);

// True when the key's command runs steps on the step interval (a pattern,
// one of the pattern file, the random lamps) or ends the program (the
// farewell): what can make time pass without a wait for the next key.
bool key_runs_steps(const KeyText& key);

// The menu lines of a variant, in order.
std::vector<std::string_view> menu_lines(const MenuVariant& variant);

// Clears the screen and prints the menu lines; last_key is left alone.
void show_menu(const MenuVariant& variant);

// Runs the row of the table whose key equals last_key (no_command_row when
// none does) and returns what follows.
MenuNext dispatch_key(const std::vector<MenuRow>& table, const MenuVariant& variant);

// Dispatches last_key again and again until a command asks for the menu.
void dispatch_until_redisplay(const std::vector<MenuRow>& table, const MenuVariant& variant);

// Asks for a lamp code and shows it until a key is pressed, then returns
// after_shown_code.  A code above 255 returns dispatch at once: last_key is
// still "c", so the prompt comes again.
MenuNext code_command(std::string_view prompt, MenuNext after_shown_code);

// Asks for a new step interval; returns redisplay.
MenuNext speed_command(const MenuVariant& variant);

// The menu loop of funkelwerk_a and funkelwerk_b: the menu, last_key := "0",
// the dispatch until a command asks for the menu again.  Never returns; the
// program ends in farewell_screen.
[[noreturn]] void run_menu(const MenuVariant& variant);

}  // namespace lampcore
