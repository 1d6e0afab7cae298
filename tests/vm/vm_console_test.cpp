// SPDX-License-Identifier: MIT
// The real funkelwerk_a on the Linux console of the test machine (tty1,
// TERM=linux), typed at with real keyboard events: the start-up screen and
// the menu cell for cell as libvterm shows the same program with the same
// keys, the lamp panel in sight, the editing and function keys decoded as on
// xterm, and "ü" typed with a German keymap.
#include <gtest/gtest.h>

#include <set>

#include "guest_program.h"
#include "linux_console.h"
#include "panel_reading.h"
#include "pty_session.h"

namespace funkelwerk_test {
namespace {

using namespace std::chrono_literals;
using lampcore::PtySession;
using lampcore::TerminalEmulator;

// The programs and, as on any installed system, the terminfo entry of the
// Linux console, which tells them how to draw there.
const std::vector<GuestFile> program_files = [] {
    std::vector<GuestFile> files = programs_with_libraries({FUNKELWERK_A, DEFAULT_SIGNALS, CONSOLE_PROBE});
    files.push_back({LINUX_TERMINFO, "/usr/share/terminfo/l/linux"});
    return files;
}();

const std::string title_line = "                   Funkelwerk";
const std::string interval_prompt = "   Abstand (ist der Abstand zwischem jedem \u00DCbergang(600 = 1 sec.)):";
const std::string intro_prompt = "   Intro ? (j/n):";
const std::string program_command = "funkelwerk_a --lamps panel --lamps trace:/tmp/console.trace";

// Waits until the console's row shows the text; the last screen read.
std::unique_ptr<TerminalEmulator> wait_for_console_row(GuestVm& vm, int row, const std::string& text)
{
    std::unique_ptr<TerminalEmulator> screen;
    eventually(
        [&] {
            screen = read_console(vm);
            return screen && screen->row_text(row) == text;
        },
        60s);
    return screen;
}

std::string dump(const TerminalEmulator* screen)
{
    if (!screen)
        return "(no screen read)";
    std::string out;
    for (int row = 1; row <= screen->rows(); ++row)
        out += std::to_string(row) + "|" + screen->row_text(row) + "\n";
    return out;
}

int last_traced(GuestVm& vm)
{
    const std::vector<int> bytes = guest_trace(vm, "/tmp/console.trace");
    return bytes.empty() ? -1 : bytes.back();
}

// The lamps the console's panel shows, -1 when no panel can be read.
int console_panel(GuestVm& vm)
{
    const std::unique_ptr<TerminalEmulator> screen = read_console(vm);
    if (!screen)
        return -1;
    const std::optional<lampcore::PanelReading> panel = lampcore::read_panel(*screen);
    return panel ? panel->byte : -1;
}

TEST(ConsoleInTheVm, StartUpScreenAndMenuAsLibvtermShowsThem)
{
    BOOT_OR_SKIP(vm, program_files);
    lampcore::PtyOptions linux_console = lampcore::window_of(25, 80);
    linux_console.env = {"TERM=linux"};
    TempDir dir;
    PtySession pty(FUNKELWERK_A, {"--lamps", "panel", "--lamps", "trace:" + dir.file("trace")}, linux_console);
    ASSERT_EQ(start_on_console(vm, program_command), "");
    // Waits until the console shows what the emulator shows; console keeps
    // the last picture read.
    const auto same_picture = [&vm](PtySession& session, std::unique_ptr<TerminalEmulator>& console) {
        return eventually(
            [&] {
                console = read_console(vm);
                return console && screen_difference(session.screen(), *console).empty();
            },
            60s);
    };

    ASSERT_TRUE(pty.wait_for_row(4, interval_prompt));
    std::unique_ptr<TerminalEmulator> console = wait_for_console_row(vm, 4, interval_prompt);
    ASSERT_TRUE(console && console->row_text(4) == interval_prompt) << dump(console.get());
    EXPECT_EQ(console->rows(), 25);
    EXPECT_EQ(console->cols(), 80);
    EXPECT_EQ(console->row_text(2), title_line);
    // Both show the lamp panel with all lamps off; wait for the same picture.
    EXPECT_TRUE(same_picture(pty, console)) << (console ? screen_difference(pty.screen(), *console) : "") << "\n"
                                            << dump(console.get());
    EXPECT_EQ(console_panel(vm), 0) << dump(console.get());

    pty.type("600\rn\r");
    type_keys(vm, {"6", "0", "0", "ret", "n", "ret"});
    ASSERT_TRUE(pty.wait_for_row(23, "   B = Beenden"));
    console = wait_for_console_row(vm, 23, "   B = Beenden");
    ASSERT_TRUE(console && console->row_text(23) == "   B = Beenden") << dump(console.get());
    // The console may be read while it still takes the menu's frame: the
    // rows are checked once it shows the same picture as the emulator.
    EXPECT_TRUE(same_picture(pty, console)) << (console ? screen_difference(pty.screen(), *console) : "") << "\n"
                                            << dump(console.get());
    ASSERT_TRUE(console);
    EXPECT_EQ(console->row_text(1), title_line);
    EXPECT_EQ(console->row_text(13).rfind("   \u00DC = wechsel blinken", 0), 0u) << console->row_text(13);

    // A lamp: the trace and the panel on the console agree.
    type_keys(vm, {"3"});
    EXPECT_TRUE(eventually([&] { return last_traced(vm) == 0x04; }, 60s));
    EXPECT_TRUE(eventually([&] { return console_panel(vm) == 0x04; }, 60s)) << dump(read_console(vm).get());

    // The farewell, then a key ends it.
    type_keys(vm, {"b"});
    EXPECT_TRUE(eventually(
        [&] {
            console = read_console(vm);
            return console && console->text(10, 40, 43) == "IRBA";
        },
        60s))
        << dump(console.get());
    type_keys(vm, {"x"});
    EXPECT_TRUE(eventually([&] { return vm.run("cat /tmp/console.rc").output == "0\n"; }, 60s))
        << vm.run("cat /tmp/console.rc").output;
}

TEST(ConsoleInTheVm, EditingAndFunctionKeysDecodedAsOnXterm)
{
    BOOT_OR_SKIP(vm, program_files);
    ASSERT_EQ(start_on_console(vm, program_command), "");
    ASSERT_TRUE(wait_for_console_row(vm, 4, interval_prompt));
    // The reply line's editing keys, as the pty test types them; function
    // and cursor keys without a meaning there change nothing.
    struct Step {
        std::vector<std::string> keys;
        std::string echo;  // the reply as the screen shows it afterwards
    };
    const Step steps[] = {
        {{"5", "0"}, "50"},
        {{"home", "6"}, "650"},
        {{"right", "left", "insert", "0"}, "600"},
        {{"end", "1"}, "6001"},
        {{"backspace"}, "600"},
        {{"left", "left", "delete"}, "60"},
        {{"insert", "0"}, "600"},
        {{"f1", "up", "down", "f5", "f12", "pgup"}, "600"},
        {{"x", "esc"}, ""},
        {{"1", "2"}, "12"},
        {{"left", "left", "delete", "delete"}, ""},
        {{"6", "0", "0"}, "600"},
    };
    for (const Step& step : steps) {
        type_keys(vm, step.keys);
        const std::unique_ptr<TerminalEmulator> console = wait_for_console_row(vm, 4, interval_prompt + step.echo);
        EXPECT_TRUE(console && console->row_text(4) == interval_prompt + step.echo)
            << "after " << ::testing::PrintToString(step.keys) << "\n"
            << dump(console.get());
    }
    type_keys(vm, {"ret", "n", "ret"});
    ASSERT_TRUE(wait_for_console_row(vm, 23, "   B = Beenden"));

    // In the menu a function or cursor key is no command: the lamps go off.
    // Taken apart into its characters, its sequence would light lamps
    // (Home is ESC [ 1 ~, End ESC [ 4 ~, F12 ESC [ 2 4 ~).
    for (const char* key : {"home", "end", "delete", "insert", "f12", "f1", "up", "pgdn"}) {
        SCOPED_TRACE(key);
        type_keys(vm, {"5"});
        ASSERT_TRUE(eventually([&] { return last_traced(vm) == 0x10; }, 60s));
        const std::size_t before = guest_trace(vm, "/tmp/console.trace").size();
        type_keys(vm, {key, "7"});
        ASSERT_TRUE(eventually([&] { return last_traced(vm) == 0x40; }, 60s));
        const std::vector<int> bytes = guest_trace(vm, "/tmp/console.trace");
        const std::vector<int> between(bytes.begin() + static_cast<long>(before), bytes.end() - 1);
        EXPECT_EQ(std::set<int>(between.begin(), between.end()), std::set<int>{0}) << ::testing::PrintToString(between);
    }
}

// The terminal console alone (console_probe shows each key text in hex):
// the keys of a PC keyboard as the PC's key texts, the control keys as keys
// and not as signals or flow control, but for the quit key.
TEST(ConsoleInTheVm, KeysArriveAsPcKeyTexts)
{
    BOOT_OR_SKIP(vm, program_files);
    ASSERT_EQ(start_on_console(vm, "console_probe keys"), "");
    ASSERT_TRUE(wait_for_console_row(vm, 1, "Tasten"));
    struct Key {
        const char* name;  // qemu's
        const char* shown;
    };
    const Key keys[] = {
        {"a", "61"},
        {"f1", "00 3B"},
        {"f5", "00 3F"},
        {"f10", "00 44"},
        {"f11", "00 85"},
        {"f12", "00 86"},
        {"up", "00 48"},
        {"down", "00 50"},
        {"left", "00 4B"},
        {"right", "00 4D"},
        {"home", "00 47"},
        {"end", "00 4F"},
        {"pgup", "00 49"},
        {"pgdn", "00 51"},
        {"insert", "00 52"},
        {"delete", "00 53"},
        {"backspace", "08"},
        {"ret", "0D"},
        {"tab", "09"},
        {"alt-x", "00 2D"},
        {"ctrl-c", "03"},
        {"ctrl-z", "1A"},
        // After Ctrl-S the output goes on; a lone Esc is a key of its own.
        {"ctrl-s", "13"},
        {"esc", "1B"},
        {"ctrl-q", "11"},
    };
    // Each key text is the probe's newest line (its screen scrolls when full);
    // no two keys in a row show the same.
    const auto newest_line = [&](std::unique_ptr<TerminalEmulator>& console) {
        console = read_console(vm);
        for (int row = console ? console->rows() : 0; row >= 1; --row)
            if (!console->row_text(row).empty())
                return console->row_text(row);
        return std::string();
    };
    for (const Key& key : keys) {
        type_keys(vm, {key.name});
        std::unique_ptr<TerminalEmulator> console;
        EXPECT_TRUE(eventually([&] { return newest_line(console) == key.shown; }, 60s)) << key.name << "\n"
                                                                                        << dump(console.get());
    }
    EXPECT_EQ(vm.run("cat /tmp/console.rc").exit_code, 1) << "still running";
    // The console's quit key is no key: it ends the program as SIGQUIT does.
    type_keys(vm, {"ctrl-backslash"});
    EXPECT_TRUE(eventually([&] { return vm.run("cat /tmp/console.rc").output == "131\n"; }, 60s))
        << vm.run("cat /tmp/console.rc").output;
}

TEST(ConsoleInTheVm, GermanKeymapTypesUmlautU)
{
    BOOT_OR_SKIP(vm, program_files);
    const GuestResult keymap = vm.run("loadkmap </etc/de.kmap");
    ASSERT_EQ(keymap.exit_code, 0) << keymap.output;
    ASSERT_EQ(start_on_console(vm, program_command), "");
    ASSERT_TRUE(wait_for_console_row(vm, 4, interval_prompt));
    // The key right of P is "ü" on a German keyboard: the reply shows it.
    type_keys(vm, {"bracket_left"});
    const std::unique_ptr<TerminalEmulator> console = wait_for_console_row(vm, 4, interval_prompt + "\u00FC");
    EXPECT_TRUE(console && console->row_text(4) == interval_prompt + "\u00FC") << dump(console.get());
    type_keys(vm, {"esc"});
    ASSERT_TRUE(wait_for_console_row(vm, 4, interval_prompt));
    type_keys(vm, {"6", "0", "0", "ret", "n", "ret"});
    ASSERT_TRUE(wait_for_console_row(vm, 23, "   B = Beenden"));

    // The patterns of "ü" (the halves in turn) and, the key left of U
    // being Z there, of "z" (odd and even lamps in turn).
    struct Case {
        const char* key;
        std::set<int> bytes;
    };
    for (const Case& c : {Case{"bracket_left", {0x0F, 0xF0}}, Case{"y", {0x55, 0xAA}}}) {
        SCOPED_TRACE(c.key);
        type_keys(vm, {"0"});
        ASSERT_TRUE(eventually([&] { return last_traced(vm) == 0; }, 60s));
        const std::size_t before = guest_trace(vm, "/tmp/console.trace").size();
        type_keys(vm, {c.key});
        std::set<int> seen;
        EXPECT_TRUE(eventually(
            [&] {
                const std::vector<int> bytes = guest_trace(vm, "/tmp/console.trace");
                seen = std::set<int>(bytes.begin() + static_cast<long>(std::min(before, bytes.size())), bytes.end());
                return seen.size() >= 2;
            },
            60s));
        EXPECT_EQ(seen, c.bytes);
    }
}

}  // namespace
}  // namespace funkelwerk_test
