// SPDX-License-Identifier: MIT
// The renderer's frames as a real terminal emulator shows them: colours,
// the cursor, redrawing only what changed, the terminal sizes, and handing
// the terminal back.
#include "terminal/renderer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <tuple>

#include "machine/cp437.h"
#include "terminal_emulator.h"

namespace lampcore {
namespace {

struct Frames {
    explicit Frames(TerminalSize size, const char* terminal_type = "xterm-256color")
        : size(size), term(size.rows, size.cols), renderer(caps_of_terminal(terminal_type), false)
    {
    }

    // Draws the model and returns the frame's bytes.
    std::string draw()
    {
        std::string f = renderer.frame(screen, 0, "", size);
        term.write(f);
        return f;
    }

    void resize(TerminalSize to)
    {
        size = to;
        term.resize(to.rows, to.cols);
    }

    TerminalSize size;
    TerminalEmulator term;
    ScreenRenderer renderer;
    Screen screen;
};

void put(Screen& s, int line, int column, std::string_view cp437, std::uint8_t colour = default_colour)
{
    s.line = line;
    s.column = column;
    s.colour = colour;
    screen_write(s, cp437);
}

// Terminal types of the tests' own, compiled with tic into a folder that
// TERMINFO names (the system's entries are still found after it):
//  - fw-16color: xterm with sixteen colours, the bright ones as SGR 90-97;
//  - fw-corner: scrolls when its last cell is written (am without xenl),
//    unless its margins are switched off (rmam).
class OwnTerminfo : public ::testing::Environment {
public:
    void SetUp() override
    {
        char name[] = "/tmp/funkelwerk-terminfo-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir_ = name;
        std::ofstream(dir_ + "/entries.src")
            << "fw-16color|test terminal with sixteen colours,\n"
               "\tcolors#16,\n"
               "\tsetaf=\\E[%?%p1%{8}%<%t3%p1%d%e9%p1%{8}%-%d%;m,\n"
               "\tsetab=\\E[%?%p1%{8}%<%t4%p1%d%e10%p1%{8}%-%d%;m,\n"
               "\tuse=xterm-256color,\n"
               "fw-corner|test terminal that scrolls at its last cell unless its margins are off,\n"
               "\trmam=\\E[?7l, smam=\\E[?7h, use=ansi,\n";
        const std::string tic = "tic -x -o " + dir_ + " " + dir_ + "/entries.src 2>&1";
        ASSERT_EQ(std::system(tic.c_str()), 0) << tic;
        setenv("TERMINFO", dir_.c_str(), 1);
    }
    void TearDown() override
    {
        unsetenv("TERMINFO");
        std::filesystem::remove_all(dir_);
    }

private:
    std::string dir_;
};

const auto* const own_terminfo = ::testing::AddGlobalTestEnvironment(new OwnTerminfo);

TEST(Renderer, SixteenPcColoursOnBlack)
{
    // 256 colours, 16 colours, and 8 colours with bold for the bright ones
    // (tmux's and the Linux console's).
    struct Type {
        const char* name;
        bool bright_as_bold;
    };
    for (const Type type :
         {Type{"xterm-256color", false}, Type{"fw-16color", false}, Type{"screen", true}, Type{"linux", true}}) {
        SCOPED_TRACE(type.name);
        Frames f(TerminalSize{25, 80}, type.name);
        for (int c = 0; c < 16; ++c)
            put(f.screen, 3, 1 + 2 * c, "X", static_cast<std::uint8_t>(c));
        f.draw();
        for (int c = 0; c < 16; ++c) {
            const EmulatedCell cell = f.term.cell(3, 1 + 2 * c);
            EXPECT_EQ(cell.text, "X");
            EXPECT_EQ(cell.pc_colour(), c) << "PC colour " << c;
            EXPECT_EQ(cell.bg, 0) << "background of colour " << c;
            EXPECT_EQ(cell.bold, type.bright_as_bold && c >= 8) << "PC colour " << c;
        }
        // PC blue is ANSI blue (4), PC red is ANSI red (1).
        EXPECT_EQ(f.term.cell(3, 1 + 2 * 1).fg, 4);
        EXPECT_EQ(f.term.cell(3, 1 + 2 * 4).fg, 1);
        // Blank cells are black too, not the terminal's own background.
        EXPECT_EQ(f.term.cell(20, 40).bg, 0);
    }
}

TEST(Renderer, TextAndCursorWhereTheModelHasThem)
{
    Frames f(TerminalSize{25, 80});
    constexpr auto prompt = cp437_text<"   Abstand (ist der Abstand zwischem jedem Übergang(600 = 1 sec.)):">();
    put(f.screen, 4, 1, prompt);
    f.draw();
    EXPECT_EQ(f.term.row_text(4), "   Abstand (ist der Abstand zwischem jedem \u00DCbergang(600 = 1 sec.)):");
    EXPECT_EQ(f.term.cursor_row(), 4);
    EXPECT_EQ(f.term.cursor_col(), static_cast<int>(prompt.view().size()) + 1);
    EXPECT_TRUE(f.term.cursor_visible());
}

TEST(Renderer, OnlyChangedCellsAreRedrawn)
{
    Frames f(TerminalSize{25, 80});
    put(f.screen, 1, 1, "first line");
    const std::string first = f.draw();
    // Mark a cell on the terminal behind the renderer's back: a frame that
    // redrew unchanged cells would wipe the mark.
    f.term.write("\x1b[5;5HZ");
    put(f.screen, 10, 10, "ab");
    const std::string second = f.draw();
    EXPECT_EQ(f.term.cell(5, 5).text, "Z");
    EXPECT_EQ(f.term.text(10, 10, 11), "ab");
    EXPECT_EQ(f.term.row_text(1), "first line");
    EXPECT_LT(second.size(), 80u) << "a two-cell change took a frame of " << second.size() << " bytes";
    EXPECT_GT(first.size(), 2000u);
    // Nothing changed: no frame at all.
    EXPECT_EQ(f.draw(), "");
    // Only the cursor moved: a frame that moves it and nothing else.
    f.screen.line = 12;
    f.screen.column = 7;
    EXPECT_EQ(f.draw(), "\x1b[12;7H");
    EXPECT_EQ(f.term.cursor_row(), 12);
    EXPECT_EQ(f.term.cursor_col(), 7);
}

TEST(Renderer, LastColumnAndLastCellDoNotScroll)
{
    Frames f(TerminalSize{25, 80});
    put(f.screen, 1, 1, "T");
    put(f.screen, 1, 80, "E");
    put(f.screen, 2, 1, "S");
    put(f.screen, 25, 80, "Z");
    f.screen.line = 3;
    f.screen.column = 1;
    f.draw();
    EXPECT_EQ(f.term.cell(1, 1).text, "T");
    EXPECT_EQ(f.term.cell(1, 80).text, "E");
    EXPECT_EQ(f.term.cell(2, 1).text, "S");
    EXPECT_EQ(f.term.cell(25, 80).text, "Z");
}

TEST(Renderer, TheBottomRightCellIsSkippedOnlyWhereWritingItWouldScroll)
{
    struct Type {
        const char* name;
        bool corner_written;
    };
    // xterm: the cursor waits behind the last column (xenl); ansi: writing
    // the last cell scrolls (am alone); fw-corner: as ansi, but its margins
    // can be switched off while the frame is drawn (rmam).
    for (const Type type : {Type{"xterm-256color", true}, Type{"ansi", false}, Type{"fw-corner", true}}) {
        SCOPED_TRACE(type.name);
        Frames f(TerminalSize{25, 80}, type.name);
        for (const auto& [line, column, ch] : {std::tuple{1, 1, 'T'}, {24, 80, 'E'}, {25, 79, 'Y'}, {25, 80, 'Z'}})
            f.screen.cells[line - 1][column - 1] = Cell{static_cast<std::uint8_t>(ch), default_colour};
        f.screen.line = 3;
        f.screen.column = 1;
        const std::string frame = f.draw();
        if (type.name == std::string("fw-corner")) {
            // Drawn with the margins off (rmam), switched on again (smam) after.
            const std::size_t corner = frame.find('Z');
            EXPECT_LT(frame.find("\x1b[?7l"), corner);
            EXPECT_NE(frame.find("\x1b[?7h", corner), std::string::npos);
        }
        EXPECT_EQ(f.term.cell(1, 1).text, "T") << "scrolled";
        EXPECT_EQ(f.term.cell(24, 80).text, "E");
        EXPECT_EQ(f.term.cell(25, 79).text, "Y");
        EXPECT_EQ(f.term.cell(25, 80).text, type.corner_written ? "Z" : " ");
    }
}

TEST(Renderer, TerminalOf24RowsShowsLines1To24)
{
    Frames f(TerminalSize{24, 80});
    for (int line = 1; line <= 25; ++line)
        put(f.screen, line, 1, "line " + std::to_string(line));
    f.screen.line = 25;
    f.draw();
    for (int row = 1; row <= 24; ++row)
        EXPECT_EQ(f.term.row_text(row), "line " + std::to_string(row));
    EXPECT_EQ(f.term.cursor_row(), 24);
}

TEST(Renderer, LargerTerminalShowsTheScreenTopLeft)
{
    Frames f(TerminalSize{30, 100});
    f.term.write("\x1b[28;90Hold text");
    put(f.screen, 25, 1, "bottom");
    put(f.screen, 1, 75, "corner");
    f.draw();
    EXPECT_EQ(f.term.row_text(25), "bottom");
    EXPECT_EQ(f.term.text(1, 75, 80), "corner");
    // The first frame clears the whole terminal.
    EXPECT_EQ(f.term.row_text(28), "");
}

TEST(Renderer, TooSmallTerminalShowsTheNoticeUntilItGrows)
{
    struct Small {
        int rows, cols;
    };
    for (Small s : {Small{24, 79}, Small{23, 80}, Small{10, 30}}) {
        Frames f(TerminalSize{25, 80});
        put(f.screen, 2, 20, "Funkelwerk");
        f.draw();
        f.resize(TerminalSize{s.rows, s.cols});
        f.draw();
        std::string shown;
        for (int row = 1; row <= s.rows; ++row)
            shown += f.term.row_text(row) + " ";
        EXPECT_NE(shown.find("zu klein"), std::string::npos) << s.rows << "x" << s.cols << ": " << shown;
        EXPECT_NE(shown.find("80 x 24"), std::string::npos) << shown;
        EXPECT_EQ(shown.find("Funkelwerk"), std::string::npos) << shown;
        // No frame while nothing changes.
        EXPECT_EQ(f.draw(), "");
        // The model changes meanwhile; after growing, the latest picture shows.
        put(f.screen, 3, 1, "later");
        f.draw();
        f.resize(TerminalSize{25, 80});
        f.draw();
        EXPECT_EQ(f.term.text(2, 20, 29), "Funkelwerk");
        EXPECT_EQ(f.term.row_text(3), "later");
        EXPECT_EQ(f.term.row_text(1), "");
    }
}

TEST(Renderer, InvalidateRedrawsEverything)
{
    Frames f(TerminalSize{25, 80});
    put(f.screen, 1, 1, "kept");
    f.draw();
    f.term.write("\x1b[2J");
    f.renderer.invalidate();
    f.draw();
    EXPECT_EQ(f.term.row_text(1), "kept");
}

TEST(Renderer, ReleaseLeavesCursorAtTheModelsCursorWithNormalColours)
{
    Frames f(TerminalSize{25, 80});
    put(f.screen, 10, 40, "IRBA", 2);
    f.screen.line = 11;
    f.screen.column = 1;
    f.draw();
    f.term.write(f.renderer.release(f.screen, f.size));
    EXPECT_EQ(f.term.cursor_row(), 11);
    EXPECT_EQ(f.term.cursor_col(), 1);
    EXPECT_TRUE(f.term.cursor_visible());
    // What the shell writes next has the terminal's own colours.
    f.term.write("$");
    const EmulatedCell prompt = f.term.cell(11, 1);
    EXPECT_EQ(prompt.text, "$");
    EXPECT_EQ(prompt.fg, -1);
    EXPECT_EQ(prompt.bg, -1);
    EXPECT_EQ(f.term.text(10, 40, 43), "IRBA");
    EXPECT_EQ(f.term.cell(10, 40).pc_colour(), 2);
}

}  // namespace
}  // namespace lampcore
