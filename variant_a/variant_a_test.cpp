// SPDX-License-Identifier: MIT
// funkelwerk_a run whole on the simulated machine: the start dialog, the
// menu loop with every kind of command, and the farewell.
#include <gtest/gtest.h>

#include "machine/cp437.h"
#include "machine/scan_codes.h"
#include "sim/flow_testing.h"
#include "variant_a/variant_a.h"

namespace lampcore {
namespace {

using sim::LampWrite;
using sim::SimMachine;

class VariantA : public ::testing::Test {
protected:
    void SetUp() override { m.install(true, "funkelwerk_a"); }
    SimMachine m;
};

TEST_F(VariantA, EachKeyIsTheNextCommandUntilTheCodeOrTheSpeedShowsTheMenuAgain)
{
    m.keyboard.type_all("1\rn\r"  // interval 1000, no intro; the menu, lamps off, a wait
                        "3"       // lamp 3 until the next key
                        "w"       // one cycle of chase_down, ended by
                        "c"       // the code command
                        "300\r"   // above 255: asked again at once
                        "170\r"   // shown until a key; that key only brings the menu back
                        "q"       // dropped; the menu, lamps off, a wait
                        "z"       // blink_alternate with the half, ended by
                        "s2\r"    // a new interval; the menu, lamps off, a wait
                        "q"       // chase_up at the new interval, ended by
                        "b");     // the farewell
    const FlowEnd end = run_flow(variant_a::flow);
    EXPECT_FALSE(end.keys_ran_out);
    EXPECT_EQ(end.exit_code, 0);

    std::vector<LampWrite> want = {{0, 0}, {0, 0}, {0, 4}};
    long double t = 0;
    append_steps(want, t, {128, 64, 32, 16, 8, 4, 2, 1}, 1000);
    want.push_back({t, 0});
    want.push_back({t, 170});
    want.push_back({t, 0});
    want.push_back({t, 170});
    want.push_back({t + 10500, 85});
    t += 21000;
    want.push_back({t, 0});
    append_steps(want, t, {1, 2, 4, 8, 16, 32, 64, 128}, 2000);
    want.push_back({t, 0});
    want.push_back({t, 0});  // the farewell
    EXPECT_EQ(m.lamps.writes, want);

    const std::string code_prompt =
        cp437_from_utf8("   Code(dezimale Zahl, die Binär das angegebene Muster darstellt):");
    EXPECT_NE(m.display.transcript.find("   B = Beenden\n" + code_prompt + "300\n" + code_prompt + "170\n\n"),
              std::string::npos);
    EXPECT_NE(m.display.transcript.find(cp437_from_utf8("   Abstand (ist der Abstand zwischem jedem Übergang(600 = "
                                                        "1 sec.)):2\n\n                   Funkelwerk \n")),
              std::string::npos);
    // The farewell picture stays.
    EXPECT_EQ(screen_row_text(screen(), 10).substr(39, 4), "IRBA");
    EXPECT_EQ(screen().line, 11);
}

TEST_F(VariantA, TheIntroRunsBeforeTheMenuAndItsLastKeyIsNoCommand)
{
    // "b" only ends an intro pattern; "a" ends the last one and is dropped.
    m.keyboard.type_all("1\rj\rbbbbbbbbbbba");
    m.keyboard.type("b");
    const FlowEnd end = run_flow(variant_a::flow);
    EXPECT_EQ(end.exit_code, 0);
    // The start, 64 writes of the intro (the last one all off), the lamps off
    // of the menu's first command, and the farewell.
    const std::vector<std::uint8_t> bytes = m.lamps.bytes();
    ASSERT_EQ(bytes.size(), 1u + 64 + 1 + 1);
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.end() - 3, bytes.end()), (std::vector<std::uint8_t>{0, 0, 0}));
    EXPECT_NE(m.display.transcript.find("   Intro ? (j/n): j\n\n                   Funkelwerk \n"), std::string::npos);
}

TEST_F(VariantA, AKeyThatIsNoCommandSwitchesTheLampsOffAndTheNextOneIsTaken)
{
    m.keyboard.type_all("1\rn\ra");
    m.keyboard.type(scan_key(scan::f1));  // F1
    m.keyboard.type_all("5QAb");
    EXPECT_EQ(run_flow(variant_a::flow).exit_code, 0);
    EXPECT_EQ(m.lamps.bytes(), (std::vector<std::uint8_t>{0, 0, 255, 0, 16, 0, 0, 0}));
    // The menu was shown once.
    const std::string& t = m.display.transcript;
    EXPECT_EQ(t.find("   B = Beenden"), t.rfind("   B = Beenden"));
}

}  // namespace
}  // namespace lampcore
