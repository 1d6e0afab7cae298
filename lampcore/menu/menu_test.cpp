// SPDX-License-Identifier: MIT
// The menus of the three programs on the simulated machine: the command
// tables row by row, the menu screens, the keys that are no command, the code
// command of funkelwerk_a against that of funkelwerk_b, and the speed command.
#include <gtest/gtest.h>

#include <cctype>
#include <optional>

#include "io/io.h"
#include "machine/cp437.h"
#include "machine/scan_codes.h"
#include "menu/menu.h"
#include "sim/flow_testing.h"
#include "sim/sim_machine.h"
#include "variant_a/variant_a.h"
#include "variant_b/variant_b.h"
#include "variant_c/variant_c.h"

namespace lampcore {
namespace {

using sim::SimMachine;

struct Variant {
    const char* name;  // the program, as the failure reports name it
    const MenuVariant& menu;
};

const Variant program_a{"funkelwerk_a", variant_a::menu};
const Variant program_b{"funkelwerk_b", variant_b::menu};
const Variant program_c{"funkelwerk_c", variant_c::menu};
const Variant programs[] = {program_a, program_b, program_c};

const KeyText f1(scan_key(scan::f1)), cursor_up(scan_key(scan::up)), alt_q(scan_key(16)), del(scan_key(scan::del));

// One row as the user meets it: the key, the reply typed at its prompt, the
// lamp bytes written until the next key, the counts that took, and what
// follows (nullopt: the program ends).
struct RowCase {
    KeyText key;
    std::vector<std::uint8_t> lamps;
    long double counts = 0;
    std::optional<MenuNext> then = MenuNext::dispatch;
    std::string reply = {};
};

constexpr auto dispatch = MenuNext::dispatch;
constexpr auto redisplay = MenuNext::redisplay;
constexpr std::uint8_t random_byte = 0;  // stands for the byte of random_lamps

// The rows all three programs share, with step_interval = 1000: a copy for
// the chases and "ü", the half (500) for "e" and "z", and 10000 more for
// every wait of a blink.
const std::vector<RowCase> shared_rows = {
    {"q", {1, 2, 4, 8, 16, 32, 64, 128, 0}, 8000},
    {"w", {128, 64, 32, 16, 8, 4, 2, 1, 0}, 8000},
    {"e", {255, 0}, 21000},
    {"r", {24, 36, 66, 129, 0}, 4000},
    {"t", {129, 66, 36, 24, 0}, 4000},
    {"z", {170, 85}, 21000},
    {"u", {1, 3, 7, 15, 31, 63, 127, 255, 0}, 8000},
    {"i", {128, 192, 224, 240, 248, 252, 254, 255, 0}, 8000},
    {"o", {24, 60, 126, 255, 0}, 4000},
    {"p", {255, 126, 60, 24, 0}, 4000},
    {"\x81", {240, 15}, 22000},
    {"+", {random_byte}, 1000},
    {"1", {1}},
    {"2", {2}},
    {"3", {4}},
    {"4", {8}},
    {"5", {16}},
    {"6", {32}},
    {"7", {64}},
    {"8", {128}},
    {"0", {0}},
    {"a", {255}},
    {"s", {}, 0, redisplay, "2"},
    {"b", {0}, 0, std::nullopt},
};

// Keys that are no command in any program: capital letters (the menu shows
// them), "Ü" as the menu shows it, a digit without a lamp, blank, Enter,
// Ctrl-C, Escape, and keys without a character.
const std::vector<KeyText> no_command_keys = {
    "Q", "W", "E", "A", "B", "C", "S", "\x9A", "9", " ", "\r", "\x03", "\x1B", f1, cursor_up, alt_q, del,
};

std::vector<RowCase> rows_of(const Variant& v)
{
    std::vector<RowCase> rows = shared_rows;
    if (&v.menu == &variant_a::menu)
        rows.push_back({"c", {5}, 0, redisplay, "5"});
    if (&v.menu == &variant_b::menu)
        rows.push_back({"c", {5}, 0, dispatch, "5"});
    std::vector<KeyText> others = no_command_keys;
    if (&v.menu == &variant_c::menu)
        others.push_back("c");
    for (const KeyText& k : others)
        rows.push_back({k, {}, 0, dispatch});
    return rows;
}

std::string shown(const KeyText& k)
{
    std::string s;
    for (unsigned char c : k)
        s += (c >= 0x21 && c < 0x7F) ? std::string(1, static_cast<char>(c)) : "\\x" + std::to_string(c);
    return s;
}

class Menu : public ::testing::Test {
protected:
    // Installs the machine with the menu of v on the screen and last_key = key.
    void start(const Variant& v, const KeyText& key)
    {
        m = SimMachine{};
        m.install(true, v.name);
        step_interval = 1000;
        show_menu(v.menu);
        last_key = key;
    }

    // Runs one dispatch; nullopt when the program ended (with exit code 0).
    std::optional<MenuNext> dispatch_once(const Variant& v)
    {
        try {
            return dispatch_key(command_table(v.menu), v.menu);
        } catch (const ProgramEnd& e) {
            EXPECT_EQ(e.exit_code, 0);
            return std::nullopt;
        }
    }

    SimMachine m;
};

TEST_F(Menu, EveryRowOfEachTableRunsItsCommandAndSaysWhatFollows)
{
    for (const Variant& v : programs)
        for (const RowCase& row : rows_of(v)) {
            SCOPED_TRACE(std::string(v.name) + " key " + shown(row.key));
            start(v, row.key);
            const Screen before = screen();
            if (!row.reply.empty())
                m.keyboard.type_all(row.reply + "\r");
            m.keyboard.type("x");  // the key that ends the command
            const std::optional<MenuNext> then = dispatch_once(v);
            EXPECT_EQ(then, row.then);
            std::vector<std::uint8_t> lamps = m.lamps.bytes();
            if (row.key == "+" && lamps.size() == 1 && lamps[0] >= 1)
                lamps[0] = random_byte;
            EXPECT_EQ(lamps, row.lamps);
            EXPECT_EQ(logical_counts(), row.counts);
            if (row.key == "s" || row.key == "b")
                continue;
            // A pattern or a lamp row leaves the key that ended it; a key
            // that is no command leaves "0".  The menu stays as it was.
            EXPECT_EQ(last_key, row.lamps.empty() ? "0" : "x");
            if (row.key != "c") {
                EXPECT_EQ(screen().cells, before.cells);
            }
        }
}

TEST_F(Menu, TheTablesCompareInTheMenuOrder)
{
    const std::string shared[] = {"q", "w", "e", "r", "t", "z", "u", "i", "o", "p", "\x81",
                                  "+", "1", "2", "3", "4", "5", "6", "7", "8", "0", "a"};
    for (const Variant& v : programs) {
        std::vector<std::string> want(std::begin(shared), std::end(shared));
        if (v.menu.code)
            want.push_back("c");
        want.push_back("s");
        want.push_back("b");
        std::vector<std::string> keys;
        for (const MenuRow& r : command_table(v.menu))
            keys.emplace_back(r.key);
        EXPECT_EQ(keys, want) << v.name;
    }
}

// The menu of funkelwerk_a as it is printed, in UTF-8.
const std::vector<std::string> menu_of_a = {
    "",
    "                   Funkelwerk ",
    "",
    "   Q = Lauflicht hoch",
    "   W = Lauflicht runter ",
    "   E = Alles blinken",
    "   R = Lauflicht von innen nach außen",
    "   T = Lauflicht von außen nach innen",
    "   Z = versetztes blinken",
    "   U = Lauflicht hoch bleibend",
    "   I = Lauflicht runter bleibend",
    "   O = Lauflicht von innen nach aussen bleibend",
    "   P = Lauflicht von aussen nach innen bleibend",
    "   Ü = wechsel blinken",
    "   1 = 1. Lampe",
    "   2 = 2. Lampe",
    "   ...",
    "   8 = 8. Lampe",
    "   0 = Alles aus",
    "   A = Alles an",
    "   + = Zufall",
    "   C = Code Auswählen",
    "   S = Geschwindigkeit neu einstellen",
    "   B = Beenden",
};

std::vector<std::string> expected_menu(const Variant& v)
{
    std::vector<std::string> lines = menu_of_a;
    if (&v.menu != &variant_a::menu) {
        lines[13] = "   Ü = Symetrisches blinken";
        lines[22] = "   S = Abstand neu einstellen";
    }
    if (&v.menu == &variant_c::menu)
        lines.erase(lines.begin() + 21);
    for (std::string& l : lines)
        l = cp437_from_utf8(l);
    return lines;
}

TEST_F(Menu, TheMenuLinesAreExactlyThoseOfTheProgram)
{
    for (const Variant& v : programs) {
        const std::vector<std::string> want = expected_menu(v);
        const std::vector<std::string_view> lines = menu_lines(v.menu);
        EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.end()), want) << v.name;
    }
}

TEST_F(Menu, TwentyFourLinesScrollTheWindowByOneAndTwentyThreeDoNot)
{
    for (const Variant& v : programs) {
        SCOPED_TRACE(v.name);
        start(v, "0");
        for (int i = 0; i < 30; ++i)
            print_line("vorher");
        show_menu(v.menu);
        const std::vector<std::string> want = expected_menu(v);
        // Twenty-four lines push the empty first line out of the window.
        const std::size_t first = want.size() == 24 ? 1 : 0;
        for (std::size_t i = first; i < want.size(); ++i)
            EXPECT_EQ(screen_row_text(screen(), static_cast<int>(i - first) + 1),
                      want[i] + std::string(80 - want[i].size(), ' '))
                << "line " << i - first + 1;
        EXPECT_EQ(screen_line(24), "");
        EXPECT_EQ(screen_line(25), "");
        EXPECT_EQ(screen().line, 24);
        EXPECT_EQ(screen().column, 1);
    }
}

// A reply at the code prompt, and the lamp byte it shows (nullopt: the
// prompt comes again).
struct CodeCase {
    const char* reply;
    std::optional<std::uint8_t> byte;
};

const CodeCase code_cases[] = {
    {"255", 255},
    {"255.4", std::nullopt},
    {"256", std::nullopt},
    {"1E30", std::nullopt},
    {"254.5", 254},
    {"254.6", 255},
    {"2.5", 2},
    {"3.5", 4},
    {"0", 0},
    {"", 0},
    {"170", 170},
    {"-1", 255},
    {"-256", 0},
    {"-255.5", 0},
    {"-32768.5", 0},
};

TEST_F(Menu, TheCodeCommandOfAGoesBackToTheMenuAndThatOfBToTheNextKey)
{
    const struct {
        const Variant& v;
        std::string prompt;
        MenuNext after_shown;
    } codes[] = {
        {program_a, cp437_from_utf8("   Code(dezimale Zahl, die Binär das angegebene Muster darstellt):"), redisplay},
        {program_b, "   Code:", dispatch},
    };
    for (const auto& code : codes)
        for (const CodeCase& c : code_cases) {
            SCOPED_TRACE(std::string(code.v.name) + " code '" + c.reply + "'");
            start(code.v, "c");
            clear_screen();
            m.keyboard.type_all(std::string(c.reply) + "\r");
            m.keyboard.type("q");
            const std::optional<MenuNext> then = dispatch_once(code.v);
            EXPECT_EQ(screen_line(1), code.prompt + c.reply);
            EXPECT_EQ(screen().line, 2);
            if (c.byte) {
                EXPECT_EQ(then, code.after_shown);
                EXPECT_EQ(m.lamps.bytes(), std::vector<std::uint8_t>{*c.byte});
                EXPECT_EQ(last_key, "q");
            } else {
                // Asked again at once: "c" is still the key, "q" still waits.
                EXPECT_EQ(then, dispatch);
                EXPECT_TRUE(m.lamps.writes.empty());
                EXPECT_EQ(last_key, "c");
                ASSERT_EQ(m.keyboard.keys.size(), 1u);
                EXPECT_EQ(m.keyboard.keys.front().key, "q");
            }
        }
}

// True when text is "<head>XXXX:XXXX" with four and four hexadecimal digits.
bool is_report(const std::string& text, const std::string& head)
{
    if (text.size() != head.size() + 9 || text.compare(0, head.size(), head) != 0 || text[head.size() + 4] != ':')
        return false;
    for (std::size_t i = head.size(); i < text.size(); ++i)
        if (i != head.size() + 4 && !std::isxdigit(static_cast<unsigned char>(text[i])))
            return false;
    return true;
}

TEST_F(Menu, ACodeThatRoundsBelowTheSixteenBitRangeIsTheOverflowStop)
{
    for (const Variant& v : {program_a, program_b})
        for (const char* reply : {"-32769", "-32768.6", "-1E9"}) {
            SCOPED_TRACE(std::string(v.name) + " code " + reply);
            start(v, "c");
            clear_screen();
            m.keyboard.type_all(std::string(reply) + "\r");
            EXPECT_EQ(dispatch_once(v), std::nullopt);  // exit code 0
            EXPECT_TRUE(m.lamps.writes.empty());
            EXPECT_EQ(screen_line(2), "");
            const std::string head = cp437_from_utf8("\u00dcberlauf in Modul ") + v.name + " an Adresse ";
            EXPECT_TRUE(is_report(screen_line(3), head)) << screen_line(3);
        }
}

TEST_F(Menu, TheSpeedCommandAsksBelowTheMenuAndSetsTheIntervalTimes1000)
{
    const struct {
        const Variant& v;
        std::string prompt;
    } speeds[] = {
        {program_a, cp437_from_utf8("   Abstand (ist der Abstand zwischem jedem Übergang(600 = 1 sec.)):")},
        {program_b, "   Abstand:"},
        {program_c, "   Abstand:"},
    };
    const struct {
        const char* reply;
        float interval;
    } replies[] = {{"0.6", 600}, {"600", 600000}, {"", 0}, {"-2", -2000}, {"0.0005", 0.5f}};
    for (const auto& s : speeds)
        for (const auto& r : replies) {
            SCOPED_TRACE(std::string(s.v.name) + " reply '" + r.reply + "'");
            start(s.v, "s");
            m.lamps.writes.clear();
            m.keyboard.type_all(std::string(r.reply) + "\r");
            EXPECT_EQ(dispatch_once(s.v), redisplay);
            EXPECT_EQ(step_interval, r.interval);
            // The prompt came on line 24, below the menu; its new line scrolled.
            EXPECT_EQ(screen_line(23), s.prompt + r.reply);
            EXPECT_EQ(screen_line(22), "   B = Beenden");
            EXPECT_TRUE(m.lamps.writes.empty());
        }
}

TEST_F(Menu, ASpeedReplyBeyondTheSingleRangeIsTheOverflowStop)
{
    for (const Variant& v : programs) {
        start(v, "s");
        m.keyboard.type_all("1E36\r");
        EXPECT_EQ(dispatch_once(v), std::nullopt) << v.name;
        EXPECT_NE(m.display.transcript.find(std::string("berlauf in Modul ") + v.name), std::string::npos)
            << m.display.transcript;
    }
}

}  // namespace
}  // namespace lampcore
