// SPDX-License-Identifier: MIT
// One whole run of each program in a real pseudo-terminal, from the start
// dialog through the menu and its commands to the farewell picture that
// stays behind, read back through the terminal emulator.
#include <string>
#include <vector>

#include "pty_expect.h"

namespace lampcore {
namespace {

const std::string title_line = "                   Funkelwerk";
const std::string intro_prompt = "   Intro ? (j/n):";  // its trailing blank is not seen
const std::string short_prompt = "   Abstand      :";
const std::string f1 = "\x1bOP";

// What differs from the farewell picture in the screen's 25 rows: the V of
// 46 credit lines, each in one colour from 1 to 14, the right arm written
// over the left one, and "IRBA" in green at row 10, column 40.  Empty when
// the picture is there.
std::string farewell_difference(const PtySession& s)
{
    constexpr std::string_view credit = "programmed by Tavro";
    std::vector<std::string> want(25, std::string(80, ' '));
    // Which credit line colours a cell: y for the left arm, 100 + y for the
    // right one, 0 for the letters.
    std::vector<std::vector<int>> line_of(25, std::vector<int>(80, -1));
    for (int y = 1; y <= 23; ++y)
        for (int i = 0; i < 19; ++i) {
            want[y - 1][y - 1 + i] = credit[i];
            line_of[y - 1][y - 1 + i] = y;
        }
    for (int y = 23; y >= 1; --y)
        for (int i = 0; i < 19; ++i) {
            want[y - 1][61 - y + i] = credit[i];
            line_of[y - 1][61 - y + i] = 100 + y;
        }
    for (int i = 0; i < 4; ++i) {
        want[9][39 + i] = "IRBA"[i];
        line_of[9][39 + i] = 0;
    }
    std::vector<int> colour_of_line(124, -1);
    for (int row = 1; row <= 25; ++row)
        for (int col = 1; col <= 80; ++col) {
            const std::string at = "row " + std::to_string(row) + " column " + std::to_string(col);
            const EmulatedCell cell = s.screen().cell(row, col);
            if (cell.text != std::string(1, want[row - 1][col - 1]))
                return at + ": '" + cell.text + "' instead of '" + want[row - 1][col - 1] + "'";
            const int line = line_of[row - 1][col - 1];
            const int colour = cell.pc_colour();
            if (line == 0 && colour != 2)
                return at + ": IRBA in colour " + std::to_string(colour);
            if (line <= 0)
                continue;
            if (colour < 1 || colour > 14)
                return at + ": a credit line in colour " + std::to_string(colour);
            if (colour_of_line[line] >= 0 && colour_of_line[line] != colour)
                return at + ": a credit line changes its colour";
            colour_of_line[line] = colour;
        }
    return {};
}

// Answers the interval prompt at row 4 and the intro prompt.
void answer_start(PtySession& s, const std::string& prompt, const std::string& interval, const std::string& intro)
{
    ASSERT_TRUE(s.wait_for_row(4, prompt)) << s.screen_dump();
    s.type(interval + "\r");
    ASSERT_TRUE(s.wait_for_row(5, intro_prompt)) << s.screen_dump();
    s.type(intro + "\r");
}

// Presses "b", checks the farewell picture with the lamps off, ends the
// pause with a key and checks that the picture stays, the cursor at the
// start of row 11.
void farewell_and_end(PtySession& s)
{
    s.type("b");
    ASSERT_TRUE(s.wait_until([&] { return farewell_difference(s).empty(); })) << farewell_difference(s) << "\n"
                                                                              << s.screen_dump();
    EXPECT_TRUE(s.wait_until([&] { return panel_byte(s) == 0; }));
    s.type("x");
    expect_exit(s, 0);
    expect_modes_restored(s);
    EXPECT_EQ(farewell_difference(s), "");
    EXPECT_EQ(s.screen().cursor_row(), 11);
    EXPECT_EQ(s.screen().cursor_col(), 1);
}

TEST(VariantsEndToEnd, FunkelwerkAFromTheStartToTheFarewell)
{
    PtySession s(FUNKELWERK_A, {}, window_of(30, 100));
    const std::string prompt = "   Abstand (ist der Abstand zwischem jedem \u00DCbergang(600 = 1 sec.)):";
    answer_start(s, prompt, "1", "j");
    // Twelve keys end the twelve intro patterns; the last one is no command.
    s.type("qwertzuiopaa");
    // The menu: its title on the top row, the prompt row 24 empty, lamps off.
    ASSERT_TRUE(s.wait_for_row(23, "   B = Beenden")) << s.screen_dump();
    EXPECT_EQ(s.screen().row_text(1), title_line);
    EXPECT_EQ(s.screen().row_text(13), "   \u00DC = wechsel blinken");
    EXPECT_EQ(s.screen().row_text(22), "   S = Geschwindigkeit neu einstellen");
    EXPECT_TRUE(s.wait_until([&] { return panel_byte(s) == 0; })) << s.screen_dump();
    EXPECT_NE(farewell_difference(s), "");

    s.type("3");
    ASSERT_TRUE(s.wait_until([&] { return panel_byte(s) == 4; })) << s.screen_dump();
    s.type("c");
    const std::string code = "   Code(dezimale Zahl, die Bin\u00E4r das angegebene Muster darstellt):";
    ASSERT_TRUE(s.wait_for_row(24, code)) << s.screen_dump();
    s.type("300\r");  // above 255: asked again at once, on the next line
    ASSERT_TRUE(s.wait_for_row(23, code + "300")) << s.screen_dump();
    ASSERT_TRUE(s.wait_for_row(24, code)) << s.screen_dump();
    s.type("170\r");
    ASSERT_TRUE(s.wait_until([&] { return panel_byte(s) == 170; })) << s.screen_dump();
    // The key after the code only brings the menu back, with the lamps off.
    s.type("q");
    ASSERT_TRUE(s.wait_for_row(23, "   B = Beenden")) << s.screen_dump();
    ASSERT_TRUE(s.wait_for_row(24, "")) << s.screen_dump();
    EXPECT_TRUE(s.wait_until([&] { return panel_byte(s) == 0; })) << s.screen_dump();

    s.type("s");
    ASSERT_TRUE(s.wait_for_row(24, prompt)) << s.screen_dump();
    s.type("0.5\r");
    ASSERT_TRUE(s.wait_for_row(24, "")) << s.screen_dump();
    s.type(f1);  // no command
    farewell_and_end(s);
}

TEST(VariantsEndToEnd, FunkelwerkBFromTheStartToTheFarewell)
{
    PtySession s(FUNKELWERK_B, {}, window_of(30, 100));
    // 20000 counts a step: chase_up shows each lamp for a thirtieth of a second.
    answer_start(s, short_prompt, "20", "n");
    ASSERT_TRUE(s.wait_for_row(23, "   B = Beenden")) << s.screen_dump();
    EXPECT_EQ(s.screen().row_text(13), "   \u00DC = Symetrisches blinken");
    EXPECT_EQ(s.screen().row_text(21), "   C = Code Ausw\u00E4hlen");
    EXPECT_EQ(s.screen().row_text(22), "   S = Abstand neu einstellen");

    s.type("c");
    ASSERT_TRUE(s.wait_for_row(24, "   Code:")) << s.screen_dump();
    s.type("5\r");
    ASSERT_TRUE(s.wait_until([&] { return panel_byte(s) == 5; })) << s.screen_dump();
    // The key after the code is the next command at once: chase_up runs, and
    // the screen stays as it is.
    s.type("q");
    ASSERT_TRUE(s.wait_until([&] { return panel_byte(s) == 128; })) << s.screen_dump();
    EXPECT_EQ(s.screen().row_text(22), "   B = Beenden");
    EXPECT_EQ(s.screen().row_text(23), "   Code:5");
    s.type("c");
    ASSERT_TRUE(s.wait_for_row(24, "   Code:")) << s.screen_dump();
    s.type("7\r");
    ASSERT_TRUE(s.wait_until([&] { return panel_byte(s) == 7; })) << s.screen_dump();
    ASSERT_TRUE(s.wait_for_row(22, "   Code:5")) << s.screen_dump();
    ASSERT_TRUE(s.wait_for_row(23, "   Code:7")) << s.screen_dump();
    farewell_and_end(s);
}

TEST(VariantsEndToEnd, FunkelwerkCFromTheStartToTheFarewell)
{
    PtySession s(FUNKELWERK_C, {}, window_of(30, 100));
    answer_start(s, short_prompt, "20", "j");
    // The menu stands while the intro runs its first pattern.
    ASSERT_TRUE(s.wait_until([&] { return panel_byte(s) == 128; })) << s.screen_dump();
    EXPECT_EQ(s.screen().row_text(1), "");
    EXPECT_EQ(s.screen().row_text(2), title_line);
    EXPECT_EQ(s.screen().row_text(22), "   S = Abstand neu einstellen");
    EXPECT_EQ(s.screen().row_text(23), "   B = Beenden");
    EXPECT_FALSE(s.shows("Code"));
    // Twelve keys end the twelve patterns ("b" is no command here); keys
    // typed ahead are taken in order, so "s" is the first command after.
    s.type("qwertzuiopab");

    // A new interval: the menu again, then the whole intro without a key.
    s.type("s");
    ASSERT_TRUE(s.wait_for_row(24, "   Abstand:")) << s.screen_dump();
    s.type("30\r");
    ASSERT_TRUE(s.wait_for_row(24, "")) << s.screen_dump();
    ASSERT_TRUE(s.wait_until([&] { return panel_byte(s) == 128; })) << s.screen_dump();
    EXPECT_EQ(s.screen().row_text(2), title_line);
    s.type("qwertzuiopab");
    farewell_and_end(s);
}

}  // namespace
}  // namespace lampcore
