// The lamp panel on a real terminal emulator: where it goes for each
// terminal size, lit and dark lamps, the notice, and the screen it must
// leave alone.
#include "terminal/lamp_panel.h"

#include <gtest/gtest.h>

#include "terminal/renderer.h"
#include "terminal_emulator.h"

namespace lampcore {
namespace {

struct Placement {
    int rows, cols;
    bool title_allowed;
    PanelPlace place;
};

constexpr Placement placements[] = {
    {27, 80, true, PanelPlace::below},  {50, 200, true, PanelPlace::below}, {27, 80, false, PanelPlace::below},
    {26, 87, true, PanelPlace::right},  {25, 120, true, PanelPlace::right}, {24, 87, false, PanelPlace::right},
    {26, 86, true, PanelPlace::title},  {25, 80, true, PanelPlace::title},  {24, 80, true, PanelPlace::title},
    {25, 80, false, PanelPlace::none},
};

TEST(LampPanel, PlaceForEachTerminalSize)
{
    for (const Placement& p : placements)
        EXPECT_EQ(panel_place(TerminalSize{p.rows, p.cols}, p.title_allowed), p.place)
            << p.rows << "x" << p.cols << (p.title_allowed ? "" : " without title");
}

struct Panel {
    explicit Panel(TerminalSize size, bool linux_console = false)
        : size(size), term(size.rows, size.cols), renderer(linux_console, true)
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
    bool screen_intact() const
    {
        const int lines = size.rows >= 25 ? 25 : 24;
        for (int row = 1; row <= lines; ++row)
            if (term.text(row, 1, 80) != std::string(80, '#'))
                return false;
        return true;
    }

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
    Panel p(TerminalSize{30, 80});
    p.draw(0);
    const std::string f = p.draw(0b00010000);
    EXPECT_EQ(p.term.cell(26, 11 + 6 * 4).text, lit_block);
    EXPECT_EQ(p.term.cell(26, 11 + 6 * 3).text, dark_block);
    EXPECT_LT(f.size(), 60u) << "one lamp took a frame of " << f.size() << " bytes";
    EXPECT_TRUE(p.screen_intact());
}

TEST(LampPanel, NoticeBelowTheLampsAndGoneWhenAllIsWell)
{
    Panel p(TerminalSize{30, 80});
    p.draw(0, "Spurdatei /nicht/da: No such file or directory");
    EXPECT_EQ(p.term.row_text(27), "Spurdatei /nicht/da: No such file or directory");
    EXPECT_EQ(p.term.cell(27, 1).pc_colour(), 12);
    p.draw(0, "");
    EXPECT_EQ(p.term.row_text(27), "");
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
    EXPECT_EQ(p.term.title(),
              "Lampen 1\u25CF 2\u25CF 3\u25CB 4\u25CB 5\u25CB 6\u25CB 7\u25CB 8\u25CB \u2013 DMX aus");
    // The title in use before is saved first and given back at the end.
    EXPECT_NE(f.find("\x1b[22;2t"), std::string::npos);
    EXPECT_NE(p.renderer.release(p.screen, p.size).find("\x1b[23;2t"), std::string::npos);
}

TEST(LampPanel, LinuxConsoleGetsNoTitleSequence)
{
    Panel p(TerminalSize{25, 80}, true);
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
