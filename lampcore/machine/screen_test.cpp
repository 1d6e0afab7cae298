// SPDX-License-Identifier: MIT
// The screen model: printing, the scrolling window, line 25.
#include <gtest/gtest.h>

#include "machine/screen.h"

namespace lampcore {
namespace {

TEST(Screen, TwentyFourLinesAfterClearScrollTheFirstAway)
{
    Screen s;
    screen_clear(s);
    for (int i = 1; i <= 24; ++i) {
        screen_write(s, "line " + std::to_string(i));
        screen_newline(s);
    }
    EXPECT_EQ(screen_row_text(s, 1).substr(0, 7), "line 2 ");
    EXPECT_EQ(screen_row_text(s, 23).substr(0, 7), "line 24");
    EXPECT_EQ(screen_row_text(s, 24), std::string(80, ' '));
    EXPECT_EQ(s.line, 24);
    EXPECT_EQ(s.column, 1);
}

TEST(Screen, LineTwentyFiveNeverScrolls)
{
    Screen s;
    screen_clear(s);
    s.line = 25;
    screen_write(s, "bottom");
    s.line = 24;
    s.column = 1;
    screen_write(s, "window");
    screen_newline(s);
    EXPECT_EQ(screen_row_text(s, 23).substr(0, 6), "window");
    EXPECT_EQ(screen_row_text(s, 25).substr(0, 6), "bottom");
}

TEST(Screen, CellsKeepTheColourTheyWereWrittenIn)
{
    Screen s;
    screen_clear(s);
    s.colour = 4;
    screen_put(s, 'x');
    // Applies to later writes only: the x keeps colour 4.
    s.colour = 14;
    screen_put(s, 'y');
    EXPECT_EQ(screen_cell(s, 1, 1), (Cell{'x', 4}));
    EXPECT_EQ(screen_cell(s, 1, 2), (Cell{'y', 14}));
    EXPECT_EQ(s.column, 3);
}

TEST(Screen, WritingPastColumnEightyContinuesOnTheNextLine)
{
    Screen s;
    screen_clear(s);
    s.column = 79;
    screen_write(s, "abc");
    EXPECT_EQ(screen_cell(s, 1, 80).ch, 'b');
    EXPECT_EQ(screen_cell(s, 2, 1).ch, 'c');
    EXPECT_EQ(s.line, 2);
    EXPECT_EQ(s.column, 2);
}

}  // namespace
}  // namespace lampcore
