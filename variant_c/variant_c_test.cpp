// SPDX-License-Identifier: MIT
// funkelwerk_c run whole on the simulated machine: the menu before the
// intro, the intro again after every new interval when the answer was "j",
// and no intro for any other answer.
#include <gtest/gtest.h>

#include "io/engine_state.h"
#include "sim/flow_testing.h"
#include "variant_c/variant_c.h"

namespace lampcore {
namespace {

using sim::LampWrite;
using sim::SimMachine;

// A lamp output that notes lines 2 and 24 of the screen at every write.
struct ScreenAtLampWrite final : LampOutput {
    std::vector<std::pair<std::string, std::string>> lines;
    void write(std::uint8_t, const LampTime&) override
    {
        lines.emplace_back(screen_row_text(screen(), 2), screen_row_text(screen(), 24));
    }
};

const std::string menu_title = "                   Funkelwerk " + std::string(50, ' ');
const std::string blank_line(80, ' ');

// The writes of one intro: the twelve patterns and the final all off.
constexpr std::size_t intro_writes = 9 + 9 + 2 + 5 + 5 + 2 + 9 + 9 + 2 + 5 + 5 + 1 + 1;

class VariantC : public ::testing::Test {
protected:
    void SetUp() override
    {
        m.install(true, "funkelwerk_c");
        machine().lamps.push_back(&spy);
    }
    SimMachine m;
    ScreenAtLampWrite spy;
};

TEST_F(VariantC, AfterANewIntervalTheWholeIntroRunsAgainWithIt)
{
    m.keyboard.type_all("1\rj\r"
                        "xxxxxxxxxxxa"  // the intro; "a" ends its last pattern and is dropped
                        "s2\r"          // the menu again and the intro at 2000 counts
                        "xxxxxxxxxxxx"
                        "b");
    const FlowEnd end = run_flow(variant_c::flow);
    EXPECT_FALSE(end.keys_ran_out);
    EXPECT_EQ(end.exit_code, 0);

    // The start, an intro, lamps off and a wait, the second intro, lamps off
    // and a wait, the farewell.
    const std::vector<LampWrite>& w = m.lamps.writes;
    ASSERT_EQ(w.size(), 1 + intro_writes + 1 + intro_writes + 1 + 1);
    const std::size_t first = 1, second = first + intro_writes + 1;
    EXPECT_EQ(w[second - 1].byte, 0);  // not the 255 of "a"
    const std::size_t random_at = intro_writes - 2;
    for (std::size_t i = 0; i < intro_writes; ++i) {
        if (i != random_at) {
            EXPECT_EQ(w[second + i].byte, w[first + i].byte) << "write " << i;
        }
    }
    // The intro from its first pattern: chase_up at the new interval.
    EXPECT_EQ(w[second].byte, 1);
    EXPECT_EQ(w[second + 1].counts - w[second].counts, 2000);
    // At 1000 counts: 48 chase steps of V, four blink waits of V / 2 + 10000,
    // two of V + 10000, and one random step of V; at 2000 the same.
    EXPECT_EQ(w[first + intro_writes - 1].counts - w[first].counts, 48000 + 4 * 10500 + 2 * 11000 + 1000);
    EXPECT_EQ(w[second + intro_writes - 1].counts - w[second].counts, 96000 + 4 * 11000 + 2 * 12000 + 2000);

    // Both intros ran with the menu on the screen and the speed prompt gone.
    for (std::size_t at : {first, second}) {
        EXPECT_EQ(spy.lines[at].first, menu_title) << at;
        EXPECT_EQ(spy.lines[at].second, blank_line) << at;
    }
    EXPECT_NE(m.display.transcript.find("   B = Beenden\n   Abstand:2\n\n                   Funkelwerk \n"),
              std::string::npos);
}

TEST_F(VariantC, AnyOtherAnswerGoesFromTheMenuStraightToLampsOffAndAWait)
{
    for (const char* answer : {"n", "J", "ja", ""}) {
        SCOPED_TRACE(std::string("answer '") + answer + "'");
        m = SimMachine{};
        m.install(true, "funkelwerk_c");
        m.keyboard.type_all(std::string("1\r") + answer + "\rs2\rqb");
        EXPECT_EQ(run_flow(variant_c::flow).exit_code, 0);
        std::vector<LampWrite> want = {{0, 0}, {0, 0}, {0, 0}};
        long double t = 0;
        append_steps(want, t, {1, 2, 4, 8, 16, 32, 64, 128}, 2000);
        append_steps(want, t, {0, 0}, 0);
        EXPECT_EQ(m.lamps.writes, want);
        EXPECT_NE(m.display.transcript.find("   Abstand      : 1\n   Intro ? (j/n): "), std::string::npos);
    }
}

TEST_F(VariantC, TheMenuHasNoCodeLineAndItsPromptComesOnLine24)
{
    m.keyboard.type_all("1\rn\rc");
    EXPECT_TRUE(run_flow(variant_c::flow).keys_ran_out);
    // "c" was no command: lamps off twice after the start, nothing asked.
    EXPECT_EQ(m.lamps.bytes(), (std::vector<std::uint8_t>{0, 0, 0}));
    EXPECT_EQ(screen_row_text(screen(), 1), blank_line);
    EXPECT_EQ(screen_row_text(screen(), 2), menu_title);
    EXPECT_EQ(screen_row_text(screen(), 22).substr(0, 30), "   S = Abstand neu einstellen ");
    EXPECT_EQ(screen_row_text(screen(), 23).substr(0, 15), "   B = Beenden ");
    EXPECT_EQ(screen_row_text(screen(), 24), blank_line);
    EXPECT_EQ(screen().line, 24);
    EXPECT_EQ(m.display.transcript.find("Code"), std::string::npos);
}

}  // namespace
}  // namespace lampcore
