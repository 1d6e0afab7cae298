// SPDX-License-Identifier: MIT
// funkelwerk_b run whole on the simulated machine: its start prompt, and the
// code command that hands the next key to the dispatch without showing the
// menu again.
#include <gtest/gtest.h>

#include "sim/flow_testing.h"
#include "variant_b/variant_b.h"

namespace lampcore {
namespace {

using sim::LampWrite;
using sim::SimMachine;

class VariantB : public ::testing::Test {
protected:
    void SetUp() override { m.install(true, "funkelwerk_b"); }
    SimMachine m;
};

TEST_F(VariantB, TheKeyAfterAShownCodeIsTheNextCommand)
{
    m.keyboard.type_all("1\rn\r"  // interval 1000, no intro; the menu, lamps off, a wait
                        "c5\r"    // code 5 until a key, which is
                        "q"       // chase_up at once, one cycle, ended by
                        "c"       // the code command
                        "256\r"   // above 255: asked again at once
                        "7\r"     // shown until
                        "5"       // lamp 5 alone until
                        "Q"       // no command: lamps off and a wait
                        "c1\r"    // code 1 until
                        "b");     // the farewell
    const FlowEnd end = run_flow(variant_b::flow);
    EXPECT_FALSE(end.keys_ran_out);
    EXPECT_EQ(end.exit_code, 0);

    std::vector<LampWrite> want = {{0, 0}, {0, 0}, {0, 5}};
    long double t = 0;
    append_steps(want, t, {1, 2, 4, 8, 16, 32, 64, 128}, 1000);
    append_steps(want, t, {0, 7, 16, 0, 1, 0}, 0);
    EXPECT_EQ(m.lamps.writes, want);

    // The menu was shown once; the prompts stand one under another below it.
    const std::string& tr = m.display.transcript;
    EXPECT_EQ(tr.find("   B = Beenden"), tr.rfind("   B = Beenden"));
    EXPECT_NE(tr.find("   Abstand      : 1\n   Intro ? (j/n): n\n"), std::string::npos);
    EXPECT_NE(tr.find("   B = Beenden\n   Code:5\n   Code:256\n   Code:7\n   Code:1\n"), std::string::npos);
}

TEST_F(VariantB, CodesInARowScrollTheWindowAndKeepTheMenuAboveThem)
{
    m.keyboard.type_all("1\rn\rc1\rc2\rc3\r");
    EXPECT_TRUE(run_flow(variant_b::flow).keys_ran_out);  // waiting with code 3 shown
    EXPECT_EQ(m.lamps.bytes(), (std::vector<std::uint8_t>{0, 0, 1, 2, 3}));
    EXPECT_EQ(screen_line(1), "   W = Lauflicht runter");
    EXPECT_EQ(screen_line(20), "   B = Beenden");
    EXPECT_EQ(screen_line(21), "   Code:1");
    EXPECT_EQ(screen_line(22), "   Code:2");
    EXPECT_EQ(screen_line(23), "   Code:3");
    EXPECT_EQ(screen_line(24), "");
    EXPECT_EQ(screen().line, 24);
}

TEST_F(VariantB, ANewIntervalShowsTheMenuWithItsOwnLabelsAndTheLampsOff)
{
    m.keyboard.type_all("1\rn\ra"
                        "s0.6\r"
                        "e");
    EXPECT_TRUE(run_flow(variant_b::flow).keys_ran_out);
    EXPECT_EQ(step_interval, 600.0f);
    // All on, then off after the menu; blink_all waits 300 + 10000 counts.
    EXPECT_EQ(m.lamps.writes, (std::vector<LampWrite>{{0, 0}, {0, 0}, {0, 255}, {0, 0}, {0, 255}, {10300, 0}}));
    EXPECT_EQ(screen_line(13), "   \x9A = Symetrisches blinken");
    EXPECT_EQ(screen_line(22), "   S = Abstand neu einstellen");
    EXPECT_EQ(screen_line(23), "   B = Beenden");
}

}  // namespace
}  // namespace lampcore
