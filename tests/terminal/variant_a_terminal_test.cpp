// SPDX-License-Identifier: MIT
// funkelwerk_a in a real pseudo-terminal as a user sees it: the start-up
// screen cell for cell, a refused reply, the reply line's editing keys,
// Ctrl-C at a prompt, the intro with the lamp panel, the farewell picture
// left behind, SIGTERM, and a resize.
#include <algorithm>
#include <csignal>
#include <set>
#include <string>
#include <vector>

#include "child_process.h"
#include "pty_expect.h"

namespace lampcore {
namespace {

const std::string program = FUNKELWERK_A;

const std::string title_line = "                   Funkelwerk";
const std::string interval_prompt = "   Abstand (ist der Abstand zwischem jedem \u00DCbergang(600 = 1 sec.)):";
const std::string intro_prompt = "   Intro ? (j/n):";  // its trailing blank is not seen
constexpr int interval_prompt_length = 67;
const std::string key_prompt = "Beliebige Taste zum Fortsetzen dr\u00FCcken";

const std::string left = "\x1b[D", right = "\x1b[C", home = "\x1b[H", end = "\x1b[F", insert = "\x1b[2~",
                  del = "\x1b[3~", backspace = "\x7f", esc = "\x1b";

// Answers the interval prompt with 1 (1000 counts a step) and starts the intro.
void start_intro(PtySession& s)
{
    ASSERT_TRUE(s.wait_for_row(4, interval_prompt)) << s.screen_dump();
    s.type("1\r");
    ASSERT_TRUE(s.wait_for_row(5, intro_prompt)) << s.screen_dump();
    s.type("j\r");
}

// Answers the interval prompt with interval, no intro, and waits for the menu.
void to_menu(PtySession& s, const std::string& interval)
{
    ASSERT_TRUE(s.wait_for_row(4, interval_prompt)) << s.screen_dump();
    s.type(interval + "\r");
    ASSERT_TRUE(s.wait_for_row(5, intro_prompt)) << s.screen_dump();
    s.type("n\r");
    ASSERT_TRUE(s.wait_for_text("B = Beenden")) << s.screen_dump();
}

struct Size {
    int rows, cols;
};

TEST(VariantATerminal, StartUpScreenCellForCell)
{
    for (Size size : {Size{25, 80}, Size{24, 80}, Size{30, 100}}) {
        SCOPED_TRACE(std::to_string(size.cols) + "x" + std::to_string(size.rows));
        PtySession s(program, {}, window_of(size.rows, size.cols));
        ASSERT_TRUE(s.wait_for_row(4, interval_prompt)) << s.screen_dump();
        const std::vector<std::string> lines = {"", title_line, "", interval_prompt};
        const int shown = size.rows >= 25 ? 25 : 24;
        // The lamp panel may stand on blank cells; every other cell is checked.
        ASSERT_TRUE(s.wait_until([&] { return panel_byte(s) == 0; })) << s.screen_dump();
        const auto panel = read_panel(s.screen());
        ASSERT_TRUE(panel);
        for (int row = 1; row <= shown; ++row) {
            // The expected row as 80 cells (the prompt's "Ü" is one cell).
            std::vector<std::string> cells;
            if (row <= 4) {
                const std::string& line = lines[static_cast<std::size_t>(row - 1)];
                for (std::size_t i = 0; i < line.size();) {
                    const std::size_t n = (static_cast<unsigned char>(line[i]) & 0xE0) == 0xC0 ? 2 : 1;
                    cells.push_back(line.substr(i, n));
                    i += n;
                }
            }
            cells.resize(80, " ");
            for (int col = 1; col <= 80; ++col) {
                if (cells[static_cast<std::size_t>(col - 1)] == " " && panel->cells.contains({row, col}))
                    continue;
                const EmulatedCell c = s.screen().cell(row, col);
                EXPECT_EQ(c.text, cells[static_cast<std::size_t>(col - 1)]) << "row " << row << " col " << col;
                EXPECT_EQ(c.pc_colour(), 7) << "row " << row << " col " << col;
                EXPECT_EQ(c.bg, 0) << "row " << row << " col " << col;
            }
        }
        EXPECT_EQ(s.screen().cursor_row(), 4);
        EXPECT_EQ(s.screen().cursor_col(), interval_prompt_length + 1);
        EXPECT_TRUE(s.screen().cursor_visible());
        EXPECT_FALSE(s.screen().alternate_screen_used());
        // All lamps off, in the panel below, or on the screen and in the window title.
        if (size.rows >= 27) {
            EXPECT_EQ(s.screen().text(26, 1, 6), "Lampen");
        } else {
            EXPECT_TRUE(s.wait_until([&] {
                return s.screen().title() == "Lampen 1\u25CB 2\u25CB 3\u25CB 4\u25CB 5\u25CB 6\u25CB 7\u25CB 8\u25CB";
            })) << s.screen().title();
        }
    }
}

TEST(VariantATerminal, RefusedReplyIsAnsweredAndAskedAgain)
{
    PtySession s(program, {});
    ASSERT_TRUE(s.wait_for_row(4, interval_prompt));
    s.type("abc\r");
    ASSERT_TRUE(s.wait_for_row(7, interval_prompt)) << s.screen_dump();
    EXPECT_EQ(s.screen().row_text(4), interval_prompt + "abc");
    EXPECT_EQ(s.screen().row_text(5), "");
    EXPECT_EQ(s.screen().row_text(6), "Korrigieren Sie die Eingabe");
    EXPECT_TRUE(s.wait_until([&] { return s.screen().cursor_row() == 7; }));
    EXPECT_EQ(s.screen().cursor_col(), interval_prompt_length + 1);
    // A number too large for single precision.
    s.type("1E39\r");
    ASSERT_TRUE(s.wait_for_row(11, interval_prompt)) << s.screen_dump();
    EXPECT_EQ(s.screen().row_text(7), interval_prompt + "1E39");
    EXPECT_EQ(s.screen().row_text(8), "");
    EXPECT_EQ(s.screen().row_text(9), "\u00DCberlauf");
    EXPECT_EQ(s.screen().row_text(10), "Korrigieren Sie die Eingabe");
}

TEST(VariantATerminal, ReplyLineEditingKeys)
{
    struct Step {
        std::string keys;
        std::string echo;  // the reply as the screen shows it afterwards
    };
    const Step steps[] = {
        {"50", "50"},
        {home + "6", "650"},                   // Home, then insert at the start
        {right + left + insert + "0", "600"},  // Insert switches to overwriting
        {end + "1", "6001"},                   // at the end a character is added
        {backspace, "600"},
        {left + left + del, "60"},  // Delete takes the character under the cursor
        {insert + "0", "600"},      // inserting again
        {"xyz" + esc, ""},          // Esc erases the line
        {"12", "12"},
        {left + left + del + del, ""},
        {"600", "600"},
    };
    PtySession s(program, {});
    ASSERT_TRUE(s.wait_for_row(4, interval_prompt));
    for (const Step& step : steps) {
        s.type(step.keys);
        EXPECT_TRUE(s.wait_for_row(4, interval_prompt + step.echo)) << "after " << step.echo << "\n" << s.screen_dump();
    }
    s.type("\r");
    EXPECT_TRUE(s.wait_for_row(5, intro_prompt)) << "600 accepted\n" << s.screen_dump();
}

TEST(VariantATerminal, ReplyLineRefusesThe256thCharacterWithABeep)
{
    PtySession s(program, {});
    ASSERT_TRUE(s.wait_for_row(4, interval_prompt));
    s.type(std::string(255, '1'));
    ASSERT_TRUE(s.wait_until([&] { return s.screen().cursor_row() > 4; }));
    const int bells_before = s.screen().bells();
    s.type("2");
    EXPECT_TRUE(s.wait_until([&] { return s.screen().bells() > bells_before; })) << "no beep";
    for (int row = 1; row <= 24; ++row)  // the lamp panel on line 25 has a "2"
        EXPECT_EQ(s.screen().row_text(row).find('2'), std::string::npos) << s.screen_dump();
}

TEST(VariantATerminal, CtrlCAtAPromptStopsTheProgram)
{
    PtySession s(program, {});
    ASSERT_TRUE(s.wait_for_row(4, interval_prompt));
    s.type("12\x03");
    // Behind the reply, running on over the line end at column 80.
    EXPECT_TRUE(s.wait_for_row(4, interval_prompt + "12*Unterbroch")) << s.screen_dump();
    EXPECT_TRUE(s.wait_for_row(5, "en*")) << s.screen_dump();
    EXPECT_TRUE(s.wait_for_text(key_prompt)) << s.screen_dump();
    EXPECT_TRUE(s.running()) << "waits for a key";
    // Keys typed during the short wait before the key prompt's read are
    // thrown away, so the user may have to press again.
    for (int i = 0; i < 100 && s.running(); ++i) {
        s.type("x");
        s.wait_exit(std::chrono::milliseconds{200});
    }
    expect_exit(s, 0);
    expect_modes_restored(s);
    EXPECT_EQ(s.screen().row_text(6), key_prompt) << "the screen stays";
}

TEST(VariantATerminal, IntroRunsWithThePanelUpdating)
{
    PtySession s(program, {}, window_of(30, 100));
    ASSERT_NO_FATAL_FAILURE(start_intro(s));
    std::set<int> seen;
    EXPECT_TRUE(s.wait_until([&] {
        const int b = panel_byte(s);
        if (b > 0)
            seen.insert(b);
        return seen.size() >= 4;
    })) << "lamp states seen: "
        << seen.size() << "\n"
        << s.screen_dump();
    EXPECT_EQ(s.screen().row_text(5), intro_prompt + " j") << "the screen stays while the lamps run";
}

TEST(VariantATerminal, IntroInTheWindowTitleOfASmallTerminal)
{
    PtySession s(program, {}, window_of(25, 80));
    ASSERT_NO_FATAL_FAILURE(start_intro(s));
    std::set<std::string> titles;
    EXPECT_TRUE(s.wait_until([&] {
        if (s.screen().title().find("\u25CF") != std::string::npos)
            titles.insert(s.screen().title());
        return titles.size() >= 3;
    })) << s.screen().title();
}

TEST(VariantATerminal, FarewellPictureStaysAndItsKeyReachesTheShell)
{
    PtySession s(program, {}, window_of(30, 100));
    ASSERT_NO_FATAL_FAILURE(to_menu(s, "600"));
    s.type("b");
    // The whole picture comes in one frame, which the reader may get in
    // pieces: wait for its last row too.
    ASSERT_TRUE(s.wait_until([&] {
        return s.screen().text(10, 40, 43) == "IRBA" && s.screen().text(23, 39, 57) == "programmed by Tavro";
    })) << s.screen_dump();
    EXPECT_EQ(s.screen().text(1, 1, 19), "programmed by Tavro");
    EXPECT_EQ(s.screen().cell(10, 40).pc_colour(), 2);
    EXPECT_TRUE(s.wait_until([&] { return panel_byte(s) == 0; }));
    // A key during the pause ends the program and is left for the shell.
    s.type("x");
    expect_exit(s, 0);
    expect_modes_restored(s);
    EXPECT_EQ(s.unread_input(), "x");
    EXPECT_FALSE(s.screen().alternate_screen_used());
    EXPECT_EQ(s.screen().text(10, 40, 43), "IRBA");
    EXPECT_EQ(s.screen().text(1, 1, 19), "programmed by Tavro");
    EXPECT_EQ(s.screen().cursor_row(), 11);
    EXPECT_EQ(s.screen().cursor_col(), 1);
    EXPECT_TRUE(s.screen().cursor_visible());
}

TEST(VariantATerminal, SigtermAtAPromptRestoresTheTerminal)
{
    PtySession s(program, {});
    ASSERT_TRUE(s.wait_for_row(4, interval_prompt));
    s.type("12");
    ASSERT_TRUE(s.wait_for_row(4, interval_prompt + "12"));
    s.send_signal(SIGTERM);
    expect_exit(s, 128 + SIGTERM);
    expect_modes_restored(s);
    EXPECT_EQ(s.screen().row_text(2), title_line);
    EXPECT_EQ(s.screen().row_text(4), interval_prompt + "12");
    EXPECT_EQ(s.screen().cursor_row(), 4);
    EXPECT_EQ(s.screen().cursor_col(), interval_prompt_length + 3);
}

TEST(VariantATerminal, QuitKeyEndsALongStepAtOnce)
{
    // 60000 is 100 s a step: the pattern would look at the keyboard again
    // only after 800 s.
    PtySession s(program, {}, window_of(30, 100));
    ASSERT_NO_FATAL_FAILURE(to_menu(s, "60000"));
    s.type("q");
    ASSERT_TRUE(s.wait_until([&] { return panel_byte(s) == 1; })) << "the first step of the chase\n" << s.screen_dump();
    const std::string menu_row = s.screen().row_text(4);
    s.type("\x1c");  // Ctrl-\, the terminal's quit key
    expect_exit(s, 128 + SIGQUIT);
    expect_modes_restored(s);
    EXPECT_EQ(s.screen().row_text(4), menu_row) << "the screen stays";
    EXPECT_TRUE(s.screen().cursor_visible());
    s.shell_writes("$");
    s.pump(std::chrono::milliseconds{50});
    EXPECT_TRUE(s.shows("$")) << s.screen_dump();
}

TEST(VariantATerminal, AKeyTypedDuringTheLastStepEndsThePatternAtTheEndOfThatCycle)
{
    // 300 is half a second a step; the key goes in as soon as the panel
    // shows chase_up's last step (lamp 8), well within that step.
    funkelwerk_test::TempDir dir;
    const std::string trace = dir.file("trace");
    PtySession s(program, {"--lamps", "panel", "--lamps", "trace:" + trace}, window_of(30, 100));
    ASSERT_NO_FATAL_FAILURE(to_menu(s, "300"));
    s.type("q");
    ASSERT_TRUE(s.wait_until([&] { return panel_byte(s) == 0x80; })) << s.screen_dump();
    s.type("b");
    ASSERT_TRUE(s.wait_for_text("IRBA")) << s.screen_dump();
    s.type("x");
    expect_exit(s, 0);
    const std::vector<int> bytes = funkelwerk_test::trace_bytes(trace);
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), 0x01), 1) << "chase_up started a second cycle";
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), 0x80), 1);
}

TEST(VariantATerminal, ResizeRedrawsAndTheDialogGoesOn)
{
    PtySession s(program, {});
    ASSERT_TRUE(s.wait_for_row(4, interval_prompt));
    s.type("60");
    ASSERT_TRUE(s.wait_for_row(4, interval_prompt + "60"));
    s.resize(20, 60);
    EXPECT_TRUE(s.wait_for_text("zu klein")) << s.screen_dump();
    s.type("0");  // typed while the picture is away
    s.resize(30, 100);
    EXPECT_TRUE(s.wait_for_row(4, interval_prompt + "600")) << s.screen_dump();
    EXPECT_EQ(s.screen().row_text(2), title_line);
    EXPECT_TRUE(s.wait_until([&] { return panel_byte(s) == 0; })) << "the panel below" << s.screen_dump();
    s.type("\r");
    EXPECT_TRUE(s.wait_for_row(5, intro_prompt)) << s.screen_dump();
}

}  // namespace
}  // namespace lampcore
