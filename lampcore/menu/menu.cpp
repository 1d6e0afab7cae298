// SPDX-License-Identifier: MIT
// The menu screen, the command table and its dispatch, the code and speed
// commands, and the menu loop of funkelwerk_a and funkelwerk_b.
#include "menu/menu.h"

#include "farewell/farewell.h"
#include "io/engine_state.h"
#include "io/io.h"
#include "machine/cp437.h"
#include "menu/start_dialog.h"

namespace lampcore {

namespace {

// The menu lines before the line of "ü", one text per line.
constexpr auto menu_top = cp437_text<"\n"
                                     "                   Funkelwerk \n"
                                     "\n"
                                     "   Q = Lauflicht hoch\n"
                                     "   W = Lauflicht runter \n"
                                     "   E = Alles blinken\n"
                                     "   R = Lauflicht von innen nach außen\n"
                                     "   T = Lauflicht von außen nach innen\n"
                                     "   Z = versetztes blinken\n"
                                     "   U = Lauflicht hoch bleibend\n"
                                     "   I = Lauflicht runter bleibend\n"
                                     "   O = Lauflicht von innen nach aussen bleibend\n"
                                     "   P = Lauflicht von aussen nach innen bleibend">();

// The menu lines from the single lamps to random_lamps.
constexpr std::string_view menu_lamps = "   1 = 1. Lampe\n"
                                        "   2 = 2. Lampe\n"
                                        "   ...\n"
                                        "   8 = 8. Lampe\n"
                                        "   0 = Alles aus\n"
                                        "   A = Alles an\n"
                                        "   + = Zufall";

constexpr auto code_label = cp437_text<"   C = Code Auswählen">();
constexpr std::string_view exit_label = "   B = Beenden";

// The rows that light a fixed byte until a key is pressed.
struct LampRow {
    std::string_view key;
    std::int16_t byte;
};

// Lamp n is bit n - 1 of the byte, so key "4" gives 8; "0" clears all eight bits and "a" sets
// them.
constexpr LampRow lamp_rows[] = {
    {"1", 1}, {"2", 2}, {"3", 4}, {"4", 8}, {"5", 16}, {"6", 32}, {"7", 64}, {"8", 128}, {"0", 0}, {"a", 255},
};

// The last reply to the code prompt.
float lamp_code = 0;

// Appends the lines of a text block, separated by "\n".
void append_lines(std::vector<std::string_view>& lines, std::string_view block)
{
    // Every "\n" ends one line and the rest after the last one is a line too, so the leading "\n"
    // of menu_top gives an empty first line. The views point into the block, which must outlive
    // them.
    for (;;) {
        const auto end = block.find('\n');
        lines.push_back(block.substr(0, end));
        if (end == std::string_view::npos)
            return;
        block.remove_prefix(end + 1);
    }
}

}  // namespace

// Order matters, because dispatch_key takes the first row with an equal key: a pattern from the
// file whose key is already taken above it is never reached. Pattern rows point at the entries of
// the pattern tables, so those must stay in place while the table is in use.
std::vector<MenuRow> command_table(const MenuVariant& variant)
{
    std::vector<MenuRow> rows;
    for (const Pattern& p : fixed_patterns)
        rows.push_back({p.key, MenuCommand::pattern, &p});
    rows.push_back({"+", MenuCommand::random_lamps});
    for (const LampRow& l : lamp_rows)
        rows.push_back({l.key, MenuCommand::lamps, nullptr, l.byte});
    if (variant.code)
        rows.push_back({"c", MenuCommand::code, nullptr, 0, variant.code->after_shown_code});
    rows.push_back({"s", MenuCommand::speed, nullptr, 0, MenuNext::redisplay});
    rows.push_back({"b", MenuCommand::farewell});
    for (const FilePattern& p : file_patterns)
        rows.push_back({p.key, MenuCommand::file_pattern, nullptr, 0, MenuNext::dispatch, &p});
    return rows;
}

bool is_menu_key(const KeyText& key)
{
    // An empty code command is enough to get the "c" row into the table, so that key counts
    // although not every program has it. The rows are only compared here, never run.
    constexpr CodeCommand any_code{};
    for (const MenuRow& r : command_table(MenuVariant{.code = &any_code}))
        if (r.key == key && r.command != MenuCommand::file_pattern)
            return true;
    return false;
}

bool key_runs_steps(const KeyText& key)
{
    constexpr CodeCommand any_code{};
    // The first equal key decides, as in dispatch_key: "1" is a lamp row and gives false even if
    // the pattern file has a "1" as well.
    for (const MenuRow& r : command_table(MenuVariant{.code = &any_code}))
        if (r.key == key)
            return r.command == MenuCommand::pattern || r.command == MenuCommand::file_pattern ||
                   r.command == MenuCommand::random_lamps || r.command == MenuCommand::farewell;
    return false;
}

std::vector<std::string_view> menu_lines(const MenuVariant& variant)
{
    std::vector<std::string_view> lines;
    append_lines(lines, menu_top);
    lines.push_back(variant.blink_halves_label);
    append_lines(lines, menu_lamps);
    if (variant.code)
        lines.push_back(code_label);
    lines.push_back(variant.speed_label);
    lines.push_back(exit_label);
    return lines;
}

void show_menu(const MenuVariant& variant)
{
    clear_screen();
    for (std::string_view line : menu_lines(variant))
        print_line(line);
}

MenuNext code_command(std::string_view prompt, MenuNext after_shown_code)
{
    lamp_code = ask_number(prompt);
    // Compared before rounding: 255.4 would round to 255 but is refused. Negative replies pass,
    // and -1 lights all eight lamps.
    if (lamp_code > 255.0f)
        return MenuNext::dispatch;
    set_lamps(round_to_int16(lamp_code));
    // The key that ends the wait lands in last_key. If dispatch follows, it is the next command;
    // if the menu follows, run_menu overwrites it.
    wait_key();
    return after_shown_code;
}

MenuNext speed_command(const MenuVariant& variant)
{
    ask_step_interval(variant.speed_prompt);
    return MenuNext::redisplay;
}

MenuNext dispatch_key(const std::vector<MenuRow>& table, const MenuVariant& variant)
{
    // Stays in place when no key matches, so row is never null below.
    const MenuRow* row = &no_command_row;
    for (const MenuRow& r : table)
        if (r.key == last_key) {
            row = &r;
            break;
        }
    // Told before the command runs, since a command may replace last_key or end the program. The
    // key of no_command_row is empty, so for an unknown key last_key itself is passed on.
    if (machine().watch)
        machine().watch->command(row->key.empty() ? last_key : KeyText(row->key));
    switch (row->command) {
    // pattern_value picks the full interval or its half: at 1000, "q" runs with 1000 and "e" with
    // 500.
    case MenuCommand::pattern: run_pattern(*row->pattern, pattern_value(*row->pattern, step_interval)); break;
    case MenuCommand::file_pattern: run_file_pattern(*row->file_pattern, step_interval); break;
    case MenuCommand::random_lamps: random_lamps(step_interval); break;
    case MenuCommand::lamps:
        set_lamps(row->lamp_byte);
        wait_key();
        break;
    // Only command_table adds this row, and only when variant.code is set, so table and variant
    // must belong together or the pointer may be null.
    case MenuCommand::code: return code_command(variant.code->prompt, row->then);
    case MenuCommand::speed: return speed_command(variant);
    // Needs no break, because farewell_screen does not return.
    case MenuCommand::farewell: farewell_screen();
    // The next dispatch then finds the row of "0", so an unknown key turns all lamps off and waits
    // for another key.
    case MenuCommand::no_command: last_key = "0"; break;
    }
    return row->then;
}

void dispatch_until_redisplay(const std::vector<MenuRow>& table, const MenuVariant& variant)
{
    while (dispatch_key(table, variant) == MenuNext::dispatch) {
    }
}

void run_menu(const MenuVariant& variant)
{
    const std::vector<MenuRow> table = command_table(variant);
    for (;;) {
        show_menu(variant);
        // Without this the key left from the last command would run again behind the new menu;
        // after "s" that would be the speed prompt. "0" instead puts the lamps out and waits for a
        // key.
        last_key = "0";
        dispatch_until_redisplay(table, variant);
    }
}

}  // namespace lampcore
