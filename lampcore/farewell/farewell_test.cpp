// SPDX-License-Identifier: MIT
// The farewell screen on the simulated machine: the picture cell for cell,
// its colours, the random draws, the lamps, the pause and the end.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <random>

#include "farewell/farewell.h"
#include "io/engine_state.h"
#include "io/io.h"
#include "machine/clock.h"
#include "sim/sim_machine.h"

namespace lampcore {
namespace {

using sim::SimMachine;

constexpr std::string_view credit = "programmed by Tavro";

// Where a credit line of the picture starts, by arm and line.
int left_start(int y) { return y; }
int right_start(int y) { return 62 - y; }

// The colour a credit line gets from one draw of the generator.
int colour_of(float r) { return static_cast<int>(std::floor(r * 14.0L)) + 1; }

// One draw of the engine's random_unit from a generator of the same kind.
float draw(std::mt19937& g) { return static_cast<float>(g() >> 8) / 16777216.0f; }

// A lamp output that notes line 1 of the screen at every write.
struct ScreenAtLampWrite final : LampOutput {
    std::vector<std::string> line_1;
    void write(std::uint8_t, const LampTime&) override { line_1.push_back(screen_row_text(screen(), 1)); }
};

class Farewell : public ::testing::Test {
protected:
    void SetUp() override { m.install(); }

    // Runs the farewell; returns the exit code it ends with, and the seeds the
    // clock could have given while it ran.
    int run()
    {
        seed_from = hundredths_now();
        int code = -1;
        try {
            farewell_screen();
        } catch (const ProgramEnd& e) {
            code = e.exit_code;
        }
        seed_to = hundredths_now();
        return code;
    }

    static long hundredths_now() { return std::lround(seconds_since_midnight() * 100.0); }

    // The colours of the 46 credit lines in drawing order, read off the screen:
    // the left arm at its first column, the right arm at its last.
    std::vector<int> colours_on_screen() const
    {
        std::vector<int> c;
        for (int y = 1; y <= 23; ++y)
            c.push_back(screen_cell(screen(), y, left_start(y)).colour);
        for (int y = 23; y >= 1; --y)
            c.push_back(screen_cell(screen(), y, right_start(y) + 18).colour);
        return c;
    }

    SimMachine m;
    long seed_from = 0, seed_to = 0;
};

TEST_F(Farewell, DrawsTheVCellForCellAndLeavesTheCursorOnLine11)
{
    EXPECT_EQ(run(), 0);
    const std::vector<int> colours = colours_on_screen();
    // What each cell must hold: the right arm is written after the left one,
    // "IRBA" last.
    struct Expected {
        char ch = ' ';
        std::optional<int> colour;  // nullopt: a blank cell in the colour of the cleared screen
    };
    std::array<std::array<Expected, 80>, 25> want{};
    for (int y = 1; y <= 23; ++y)
        for (int i = 0; i < 19; ++i)
            want[y - 1][left_start(y) + i - 1] = {credit[i], colours[y - 1]};
    for (int y = 23; y >= 1; --y)
        for (int i = 0; i < 19; ++i)
            want[y - 1][right_start(y) + i - 1] = {credit[i], colours[23 + (23 - y)]};
    for (int i = 0; i < 4; ++i)
        want[9][39 + i] = {"IRBA"[i], 2};

    for (int line = 1; line <= 25; ++line)
        for (int column = 1; column <= 80; ++column) {
            const Cell& cell = screen_cell(screen(), line, column);
            const Expected& e = want[line - 1][column - 1];
            EXPECT_EQ(cell.ch, static_cast<std::uint8_t>(e.ch)) << "line " << line << " column " << column;
            EXPECT_EQ(cell.colour, e.colour.value_or(default_colour)) << "line " << line << " column " << column;
        }
    EXPECT_EQ(screen().line, 11);
    EXPECT_EQ(screen().column, 1);
    EXPECT_EQ(screen().colour, 2);
}

TEST_F(Farewell, TheArmsStartWhereTheirLinesSay)
{
    run();
    struct Start {
        int line, column;
        std::size_t shown;  // characters not covered by the right arm
        char before;        // the character in the column before
    };
    // Line 23 of the left arm (the right arm covers its last three
    // characters), lines 23, 12 and 1 of the right arm.
    for (const Start s :
         {Start{23, 23, 16, ' '}, Start{23, 39, 19, 'a'}, Start{12, 50, 19, ' '}, Start{1, 61, 19, ' '}}) {
        EXPECT_EQ(screen_row_text(screen(), s.line).substr(s.column - 1, s.shown), credit.substr(0, s.shown))
            << s.line << "/" << s.column;
        EXPECT_EQ(screen_cell(screen(), s.line, s.column - 1).ch, s.before) << s.line << "/" << s.column;
    }
    // The right arm's line 1 ends in column 79.
    EXPECT_EQ(screen_row_text(screen(), 1).substr(78), "o ");
    EXPECT_EQ(screen_row_text(screen(), 10).substr(39, 4), "IRBA");
    EXPECT_EQ(screen_row_text(screen(), 24), std::string(80, ' '));
    EXPECT_EQ(screen_row_text(screen(), 25), std::string(80, ' '));
}

TEST_F(Farewell, EachCreditLineTakesOneDrawOf46ForItsColourFrom1To14)
{
    run();
    const std::vector<int> colours = colours_on_screen();
    for (int c : colours) {
        EXPECT_GE(c, 1);
        EXPECT_LE(c, 14);
    }
    // The generator was seeded from the clock while the farewell ran; find
    // that seed by the colours it gives, then the next draw must be the 47th.
    const float next = random_unit();
    std::vector<long> seeds;
    for (long s = seed_from - 1; s <= seed_to + 1; ++s)
        seeds.push_back(s);
    if (seed_to < seed_from)  // midnight passed
        for (long s = 0; s <= seed_to + 1; ++s)
            seeds.push_back(s);
    bool found = false;
    for (long s : seeds) {
        std::mt19937 g(static_cast<std::uint32_t>(s));
        std::vector<int> expected;
        for (int i = 0; i < 46; ++i)
            expected.push_back(colour_of(draw(g)));
        if (expected == colours) {
            found = true;
            EXPECT_EQ(draw(g), next) << "the farewell did not take exactly 46 draws";
        }
    }
    EXPECT_TRUE(found) << "no seed of the clock gives these colours";
}

TEST_F(Farewell, SwitchesLitLampsOffFirstPausesTenSecondsAndEnds)
{
    ScreenAtLampWrite spy;
    machine().lamps.push_back(&spy);
    print_line("   Q = Lauflicht hoch");
    set_lamps(85);
    m.keyboard.type("x");  // pressed before the pause: it neither ends nor is taken
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(m.lamps.bytes(), (std::vector<std::uint8_t>{85, 0}));
    // The lamps went dark before the screen was cleared.
    ASSERT_EQ(spy.line_1.size(), 2u);
    EXPECT_EQ(spy.line_1[1].substr(0, 21), "   Q = Lauflicht hoch");
    // 10 seconds are 182 ticks of 1/18.2 s: 9.9966 s.
    ASSERT_EQ(m.keyboard.pauses.size(), 1u);
    EXPECT_NEAR(static_cast<double>(m.keyboard.pauses[0]), 182 * 65536.0 / 1193182.0 * 1e9, 1e6);
    EXPECT_EQ(m.keyboard.keys.size(), 1u);
}

}  // namespace
}  // namespace lampcore
