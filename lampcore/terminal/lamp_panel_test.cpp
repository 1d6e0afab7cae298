// SPDX-License-Identifier: MIT
// The lamp panel on a real terminal emulator: where it goes for each
// terminal size, lit and dark lamps, the notice, and the screen it must
// leave alone.
#include "terminal/lamp_panel.h"

#include <gtest/gtest.h>

#include "machine/cp437.h"
#include "panel_reading.h"
#include "terminal/renderer.h"
#include "terminal/word_wrap.h"
#include "terminal_emulator.h"

namespace lampcore {
namespace {

struct Placement {
    int rows, cols;
    PanelPlace place;
    int lamp_rows, lamp_cols;  // one lamp's size in cells
};

// On a blank screen: outside the 80 x 25 screen wherever a row below or
// columns to the right are there, larger lamps where the rows below allow
// them, else on line 25 or (24 rows) the right-hand columns.
constexpr Placement placements[] = {
    {26, 80, PanelPlace::below, 1, 2},
    {27, 80, PanelPlace::below, 1, 2},
    {28, 80, PanelPlace::below, 1, 2},
    {29, 80, PanelPlace::below, 2, 4},
    {30, 100, PanelPlace::below, 3, 6},
    {40, 80, PanelPlace::below, 3, 6},
    {40, 120, PanelPlace::below, 5, 10},
    {50, 200, PanelPlace::below, 5, 10},
    {25, 87, PanelPlace::right, 1, 2},
    {24, 120, PanelPlace::right, 1, 2},
    {25, 84, PanelPlace::right, 1, 2},
    {25, 80, PanelPlace::bottom_line, 1, 2},
    {25, 83, PanelPlace::bottom_line, 1, 2},
    {24, 80, PanelPlace::right_columns, 1, 2},
    {24, 83, PanelPlace::right_columns, 1, 2},
    // Exactly at the widths the larger lamps need, and one column short.
    {30, 69, PanelPlace::below, 2, 4},
    {30, 70, PanelPlace::below, 3, 6},
    {31, 85, PanelPlace::below, 3, 6},
    {31, 86, PanelPlace::below, 4, 8},
    {32, 101, PanelPlace::below, 4, 8},
    {32, 102, PanelPlace::below, 5, 10},
    // The narrow column up to 86 columns, the column with its heading from 87.
    {25, 86, PanelPlace::right, 1, 2},
    {24, 87, PanelPlace::right, 1, 2},
};

TEST(LampPanel, PlaceAndLampSizeForEachTerminalSize)
{
    const Screen blank;
    for (const Placement& p : placements) {
        const PanelPicture pic = compose_panel(blank, 0x5A, "", TerminalSize{p.rows, p.cols}, PanelLook{});
        EXPECT_EQ(pic.place, p.place) << p.rows << "x" << p.cols;
        EXPECT_EQ(pic.lamp_rows, p.lamp_rows) << p.rows << "x" << p.cols;
        EXPECT_EQ(pic.lamp_cols, p.lamp_cols) << p.rows << "x" << p.cols;
        // The window title shows the lamps too, unless they stand below the
        // screen or in the right-hand column with its heading.
        EXPECT_EQ(pic.title, !(p.place == PanelPlace::below || (p.place == PanelPlace::right && p.cols >= 87)))
            << p.rows << "x" << p.cols;
        for (const PanelCell& c : pic.cells) {
            EXPECT_TRUE(c.row >= 1 && c.row <= p.rows && c.col >= 1 && c.col <= p.cols)
                << p.rows << "x" << p.cols << ": a cell at " << c.row << "," << c.col;
        }
    }
}

struct Panel {
    explicit Panel(TerminalSize size, const char* terminal_type = "xterm-256color", bool ascii = false)
        : size(size), term(size.rows, size.cols), renderer(caps_of_terminal(terminal_type), true, ascii)
    {
        // A full screen, so drawing over it would show.
        for (auto& line : screen.cells)
            line.fill(Cell{'#', 7});
    }

    std::string draw(std::uint8_t lamps, std::string_view notice = "")
    {
        std::string f = renderer.frame(screen, lamps, notice, size);
        term.write(f);
        return f;
    }

    // True when every cell of the 80 x 25 screen (as far as the terminal
    // shows it) still shows the model.
    bool screen_intact() const { return covered().empty(); }

    // The first cell of the model that the terminal does not show as the
    // model has it, ignoring blank cells the panel took; empty when none.
    std::string covered() const
    {
        const auto reading = read_panel(term);
        for (int row = 1; row <= visible_lines(size); ++row)
            for (int col = 1; col <= 80; ++col) {
                const Cell& want = screen_cell(screen, row, col);
                if (blank_cell(want) && reading && reading->cells.contains({row, col}))
                    continue;
                if (blank_cell(want) && term.cell(row, col).pc_colour() == notice_colour)
                    continue;  // the notice
                std::string glyph;
                utf8_append(glyph, cp437_glyphs[want.ch]);
                const EmulatedCell got = term.cell(row, col);
                if (got.text != glyph || (!blank_cell(want) && got.pc_colour() != want.colour))
                    return std::to_string(row) + "," + std::to_string(col) + " shows '" + got.text + "'";
            }
        return {};
    }

    // Blanks the model, then writes the lines from line 1 on; the cursor
    // goes to the start of the line after them.
    void show(const std::vector<std::string>& lines)
    {
        screen_clear(screen);
        for (std::size_t i = 0; i < lines.size(); ++i)
            for (std::size_t c = 0; c < lines[i].size() && c < 80; ++c)
                screen.cells[i][c] = Cell{static_cast<std::uint8_t>(lines[i][c]), default_colour};
        screen.line = std::min(static_cast<int>(lines.size()) + 1, 24);
        screen.column = 1;
    }

    static constexpr int notice_colour = 12;

    TerminalSize size;
    TerminalEmulator term;
    ScreenRenderer renderer;
    Screen screen;
};

constexpr std::string_view lit_block = "\u2588";
constexpr std::string_view dark_block = "\u2591";

TEST(LampPanel, BelowTheScreenLitAndDarkDiffer)
{
    Panel p(TerminalSize{27, 80});
    p.draw(0b10000101);  // lamps 1, 3 and 8
    EXPECT_TRUE(p.screen_intact());
    EXPECT_EQ(p.term.text(26, 1, 6), "Lampen");
    for (int i = 0; i < 8; ++i) {
        const bool on = i == 0 || i == 2 || i == 7;
        EXPECT_EQ(p.term.cell(26, 9 + 6 * i).text, std::to_string(i + 1));
        for (int col : {11 + 6 * i, 12 + 6 * i}) {
            const EmulatedCell c = p.term.cell(26, col);
            EXPECT_EQ(c.text, on ? lit_block : dark_block) << "lamp " << i + 1;
            EXPECT_EQ(c.pc_colour(), on ? 14 : 8) << "lamp " << i + 1;
        }
    }
}

TEST(LampPanel, LampChangesRedrawOnlyTheLamps)
{
    // Small lamps, large lamps below, and small lamps on line 25.
    struct Case {
        TerminalSize size;
        bool blank_screen;
        int lamp_cells;
    };
    for (const Case c : {Case{{27, 80}, false, 2}, Case{{30, 80}, false, 18}, Case{{25, 80}, true, 2}}) {
        SCOPED_TRACE(std::to_string(c.size.cols) + "x" + std::to_string(c.size.rows));
        Panel p(c.size);
        if (c.blank_screen)
            p.show({"Funkelwerk"});
        p.draw(0);
        const std::string f = p.draw(0b00010000);
        const auto reading = read_panel(p.term);
        ASSERT_TRUE(reading);
        EXPECT_EQ(reading->byte, 0b00010000);
        EXPECT_EQ(reading->smallest_lamp, c.lamp_cells);
        // Two cells in under 70 bytes (with xterm's own sequences for hiding
        // and showing the cursor and for normal attributes, from terminfo),
        // six bytes for each further cell, and the window title where it
        // shows the lamps too.
        std::size_t limit = 70 + 6 * static_cast<std::size_t>(c.lamp_cells - 2);
        if (!p.term.title().empty())
            limit += p.term.title().size() + 8;
        EXPECT_LT(f.size(), limit) << "one lamp took a frame of " << f.size() << " bytes";
        EXPECT_TRUE(p.screen_intact()) << p.covered();
    }
}

TEST(LampPanel, NoticeBelowTheLampsAndGoneWhenAllIsWell)
{
    // 30 rows: lamps of three rows below their digits on rows 26 to 29.
    Panel p(TerminalSize{30, 80});
    p.draw(0, "Spurdatei /nicht/da: No such file or directory");
    EXPECT_EQ(p.term.row_text(30), "Spurdatei /nicht/da: No such file or directory");
    EXPECT_EQ(p.term.cell(30, 1).pc_colour(), 12);
    p.draw(0, "");
    EXPECT_EQ(p.term.row_text(30), "");
    EXPECT_TRUE(p.screen_intact());
}

TEST(LampPanel, RightOfTheScreenWhenRowsAreFew)
{
    Panel p(TerminalSize{25, 90});
    p.draw(0b00000010, "Ausgang gest\u00F6rt");
    EXPECT_TRUE(p.screen_intact());
    EXPECT_EQ(p.term.text(1, 82, 87), "Lampen");
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(p.term.cell(2 + i, 82).text, std::to_string(i + 1));
        EXPECT_EQ(p.term.cell(2 + i, 84).text, i == 1 ? lit_block : dark_block) << "lamp " << i + 1;
    }
    EXPECT_EQ(p.term.text(11, 82, 89), "Ausgang ");
    EXPECT_EQ(p.term.text(12, 82, 88), "gest\u00F6rt");
}

TEST(LampPanel, WindowTitleWhenNothingElseFits)
{
    Panel p(TerminalSize{25, 80});
    const std::string f = p.draw(0b00000011, "DMX aus");
    EXPECT_TRUE(p.screen_intact());
    EXPECT_EQ(p.term.title(), "Lampen 1\u25CF 2\u25CF 3\u25CB 4\u25CB 5\u25CB 6\u25CB 7\u25CB 8\u25CB \u2013 DMX aus");
    // The title in use before is saved first and given back at the end.
    EXPECT_NE(f.find("\x1b[22;2t"), std::string::npos);
    EXPECT_NE(p.renderer.release(p.screen, p.size).find("\x1b[23;2t"), std::string::npos);
}

TEST(LampPanel, LinuxConsoleGetsNoTitleSequence)
{
    Panel p(TerminalSize{25, 80}, "linux");
    const std::string f = p.draw(0xFF);
    EXPECT_EQ(f.find("\x1b]"), std::string::npos);
    EXPECT_TRUE(p.screen_intact());
}

TEST(LampPanel, MovesWhenTheTerminalIsResized)
{
    Panel p(TerminalSize{25, 80});
    p.draw(0x01);
    EXPECT_FALSE(p.term.title().empty());
    p.size = TerminalSize{28, 80};
    p.term.resize(28, 80);
    const std::string f = p.draw(0x01);
    EXPECT_NE(f.find("\x1b[23;2t"), std::string::npos) << "title given back when the panel moves below";
    EXPECT_EQ(p.term.cell(26, 11).text, lit_block);
    EXPECT_TRUE(p.screen_intact());
}

}  // namespace
}  // namespace lampcore

namespace lampcore {
namespace {

// A line of text the width of the screen.
const std::string full_line(80, 'x');

struct Aside {
    const char* what;
    TerminalSize size;
    std::vector<std::string> lines;  // the screen from line 1 on
    int cursor_line, cursor_column;  // 0: where the lines leave it
    PanelPlace place;
};

const std::vector<Aside> asides = {
    {"line 25 of a menu", {25, 80}, {"", "   Funkelwerk", "   Q = Lauflicht hoch"}, 0, 0, PanelPlace::bottom_line},
    {"right-hand columns of a menu",
     {24, 80},
     {"", "   Funkelwerk", "   Q = Lauflicht hoch"},
     0,
     0,
     PanelPlace::right_columns},
    {"below ten full lines", {24, 80}, std::vector<std::string>(10, full_line), 0, 0, PanelPlace::right_columns},
    {"beside the cursor's line", {24, 80}, {}, 20, 70, PanelPlace::right_columns},
    {"above seven full lines at the bottom",
     {24, 80},
     [] {
         std::vector<std::string> l(23, "");
         for (int i = 16; i < 23; ++i)
             l[static_cast<std::size_t>(i)] = full_line;
         return l;
     }(),
     0,
     0,
     PanelPlace::right_columns},
    {"a line's blank half when every line reaches column 78",
     {24, 80},
     [] {
         std::vector<std::string> l(24, std::string(78, 'y'));
         l[12] = "short";
         return l;
     }(),
     1,
     1,
     PanelPlace::blank_line},
    {"nowhere on a full screen", {24, 80}, std::vector<std::string>(24, full_line), 1, 1, PanelPlace::none},
    // Exactly at the rules' edges: the cursor's own cell in the last column,
    // text ending in the column before the right-aligned row, text in the
    // way of the notice on line 25 and of the notice beside the lamps.
    {"the cursor in the last column", {24, 80}, {}, 20, 80, PanelPlace::right_columns},
    {"line 25 with text up to column 26",
     {25, 80},
     [] {
         std::vector<std::string> l(25, "");
         l[24] = std::string(26, 'x');
         return l;
     }(),
     0,
     0,
     PanelPlace::right_columns},
    {"line 25 with text from column 55",
     {25, 80},
     [] {
         std::vector<std::string> l(25, "");
         l[24] = std::string(54, ' ') + "x";
         return l;
     }(),
     0,
     0,
     PanelPlace::right_columns},
    {"line 25 with text in column 71",
     {25, 80},
     [] {
         std::vector<std::string> l(25, "");
         l[24] = std::string(70, ' ') + "x";
         return l;
     }(),
     0,
     0,
     PanelPlace::bottom_line},
    {"half lines above the lamps' column",
     {24, 80},
     std::vector<std::string>(23, std::string(50, 'y')),
     0,
     0,
     PanelPlace::right_columns},
};

// A notice longer than any room it gets.
const std::string long_notice = "Parallelport /dev/parport0 gest\u00F6rt: Input/output error (Kabel pr\u00FCfen)";

TEST(LampPanel, StepsAsideFromTextAndTheCursor)
{
    for (const Aside& a : asides) {
        SCOPED_TRACE(a.what);
        Panel p(a.size);
        p.show(a.lines);
        if (a.cursor_line > 0) {
            p.screen.line = a.cursor_line;
            p.screen.column = a.cursor_column;
        }
        p.draw(0b01010011, long_notice);
        const PanelPicture pic = compose_panel(p.screen, 0b01010011, long_notice, a.size, PanelLook{});
        EXPECT_EQ(pic.place, a.place);
        EXPECT_TRUE(p.screen_intact()) << p.covered();
        // Every cell of the panel on the screen (heading, digits, lamps,
        // notice) lies on a blank cell with a blank cell on either side, and
        // not on the cursor's cell or right of it on its line.
        for (const PanelCell& c : pic.cells) {
            if (c.row > visible_lines(a.size) || c.col > 80)
                continue;
            const auto blank_at = [&](int col) {
                return col < 1 || col > 80 || blank_cell(screen_cell(p.screen, c.row, col));
            };
            EXPECT_TRUE(blank_at(c.col - 1) && blank_at(c.col) && blank_at(c.col + 1))
                << "touches text at " << c.row << "," << c.col;
            EXPECT_FALSE(c.row == p.screen.line && c.col >= p.screen.column)
                << "at or right of the cursor at " << c.row << "," << c.col;
        }
        const auto reading = read_panel(p.term);
        if (a.place == PanelPlace::none) {
            EXPECT_FALSE(reading);
            EXPECT_EQ(p.term.title().rfind("Lampen 1\u25CF 2\u25CF 3\u25CB", 0), 0u) << "the title still tells";
            continue;
        }
        ASSERT_TRUE(reading);
        EXPECT_EQ(reading->byte, 0b01010011);
        if (a.place == PanelPlace::blank_line) {
            // Right-aligned in columns 27 to 80.
            const auto [row, col] = *reading->cells.begin();
            EXPECT_EQ(p.term.text(row, 27, 32), "Lampen");
            EXPECT_EQ(reading->cells.rbegin()->second, 80);
            EXPECT_EQ(p.term.cell(row, 80).text, dark_block) << "lamp 8 (dark) ends in column 80";
        }
        for (const auto& [row, col] : reading->cells) {
            EXPECT_NE(row, p.screen.line) << "on the cursor's line at column " << col;
            EXPECT_TRUE(blank_cell(screen_cell(p.screen, row, std::min(col + 1, 80))) &&
                        blank_cell(screen_cell(p.screen, row, std::max(col - 1, 1))))
                << "touches text at " << row << "," << col;
        }
    }
}

TEST(LampPanel, MovesWhenTextComesAndComesBackWhenItGoes)
{
    Panel p(TerminalSize{24, 80});
    p.show({"Funkelwerk"});
    p.draw(0x81);
    const auto home = read_panel(p.term);
    ASSERT_TRUE(home);
    // A long reply runs over the last lines.
    std::vector<std::string> lines(23, "");
    lines[19] = lines[20] = lines[21] = full_line;
    p.show(lines);
    p.draw(0x81);
    EXPECT_TRUE(p.screen_intact()) << p.covered();
    const auto aside = read_panel(p.term);
    ASSERT_TRUE(aside);
    EXPECT_EQ(aside->byte, 0x81);
    EXPECT_NE(aside->cells, home->cells);
    p.show({"Funkelwerk"});
    p.draw(0x81);
    EXPECT_TRUE(p.screen_intact()) << p.covered();
    const auto back = read_panel(p.term);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->cells, home->cells);
}

TEST(LampPanel, LitAndDarkDifferInShapeAndColourInUtf8AndAscii)
{
    struct Look {
        bool ascii;
        std::string lit, dark;
    };
    for (const Look& look : {Look{false, "\u2588", "\u2591"}, Look{true, "#", "."}})
        for (const TerminalSize size : {TerminalSize{25, 80}, TerminalSize{24, 80}, TerminalSize{40, 120}}) {
            SCOPED_TRACE(std::string(look.ascii ? "ASCII " : "UTF-8 ") + std::to_string(size.cols) + "x" +
                         std::to_string(size.rows));
            Panel p(size, "xterm-256color", look.ascii);
            p.show({});
            p.draw(0b00100100);
            const auto reading = read_panel(p.term);
            ASSERT_TRUE(reading);
            EXPECT_EQ(reading->byte, 0b00100100);
            EXPECT_TRUE(reading->one_colour_each);
            EXPECT_EQ(reading->lit_colour, 14);
            EXPECT_EQ(reading->dark_colour, 8);
            std::set<std::string> glyphs;
            for (const auto& [row, col] : reading->cells)
                glyphs.insert(p.term.cell(row, col).text);
            EXPECT_TRUE(glyphs.contains(look.lit));
            EXPECT_TRUE(glyphs.contains(look.dark));
            for (const std::string& g : glyphs)
                EXPECT_TRUE(!look.ascii || (g.size() == 1 && static_cast<unsigned char>(g[0]) < 0x80)) << g;
            if (!p.term.title().empty()) {
                EXPECT_EQ(p.term.title(),
                          look.ascii ? "Lampen 1. 2. 3# 4. 5. 6# 7. 8."
                                     : "Lampen 1\u25CB 2\u25CB 3\u25CF 4\u25CB 5\u25CB 6\u25CF 7\u25CB 8\u25CB");
            }
        }
}

TEST(LampPanel, NoticeOnLine25AfterTheLamps)
{
    Panel p(TerminalSize{25, 80});
    p.show({"Funkelwerk"});
    p.draw(0, "DMX aus");
    EXPECT_EQ(p.term.text(25, 57, 63), "DMX aus");
    EXPECT_EQ(p.term.cell(25, 57).pc_colour(), 12);
    EXPECT_NE(p.term.title().find("DMX aus"), std::string::npos);
    p.draw(0, "");
    EXPECT_EQ(p.term.text(25, 57, 63), "       ");
    EXPECT_TRUE(p.screen_intact()) << p.covered();
}

TEST(LampPanel, NoticeNextToTheLampsInTheRightHandColumns)
{
    Panel p(TerminalSize{24, 80}, "linux");  // the Linux console: no title to fall back on
    p.show({"", "   Funkelwerk", "", "   Q = Lauflicht hoch"});
    const std::string notice = "Parallelport /dev/parport0 gest\u00F6rt: Input/output error";
    p.draw(0x01, notice);
    const auto reading = read_panel(p.term);
    ASSERT_TRUE(reading);
    int top = 24;
    for (const auto& [row, col] : reading->cells)
        top = std::min(top, row);
    // On the line above the lamps, ending at column 80, in light red.
    const int length = utf8_length(notice);
    EXPECT_EQ(p.term.text(top - 1, 81 - length, 80), notice) << "line " << top - 1;
    EXPECT_EQ(p.term.cell(top - 1, 80).pc_colour(), 12);
    EXPECT_TRUE(p.screen_intact()) << p.covered();
    p.draw(0x01, "");
    EXPECT_EQ(p.term.row_text(top - 1), "");
}

TEST(LampPanel, ReleaseTakesThePanelAwayAndLeavesTheScreen)
{
    for (const TerminalSize size :
         {TerminalSize{24, 80}, TerminalSize{25, 80}, TerminalSize{25, 90}, TerminalSize{30, 100}}) {
        SCOPED_TRACE(std::to_string(size.cols) + "x" + std::to_string(size.rows));
        Panel p(size);
        p.show({"", "   Funkelwerk", "", "   B = Beenden"});
        p.draw(0xFF, "Spurdatei voll");
        ASSERT_TRUE(read_panel(p.term));
        p.term.write(p.renderer.release(p.screen, p.size));
        EXPECT_FALSE(read_panel(p.term));
        for (int row = 1; row <= size.rows; ++row) {
            const std::string want = row == 2 ? "   Funkelwerk" : row == 4 ? "   B = Beenden" : "";
            EXPECT_EQ(p.term.row_text(row), want) << "row " << row;
        }
        EXPECT_EQ(p.term.cursor_row(), 5);
        EXPECT_EQ(p.term.cursor_col(), 1);
    }
}

}  // namespace
}  // namespace lampcore
