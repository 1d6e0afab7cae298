// SPDX-License-Identifier: MIT
// The patterns on the simulated machine: exact lamp bytes, counts and polls.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "io/io.h"
#include "machine/clock.h"
#include "machine/scan_codes.h"
#include "patterns/patterns.h"
#include "sim/sim_machine.h"

namespace lampcore {
namespace {

using sim::LampWrite;
using sim::SimMachine;

class Patterns : public ::testing::Test {
protected:
    void SetUp() override { m.install(); }
    SimMachine m;
};

struct CycleCase {
    void (*routine)(float);
    const char* name;
    std::vector<std::uint8_t> cycle;  // the writes of one cycle, the final 0 included
    long double counts_per_cycle;     // with V = 600000
    std::uint8_t at_return;
};

constexpr float v = 600000.0f;

const CycleCase cycle_cases[] = {
    {chase_up, "chase_up", {1, 2, 4, 8, 16, 32, 64, 128, 0}, 8 * 600000.0L, 0},
    {chase_down, "chase_down", {128, 64, 32, 16, 8, 4, 2, 1, 0}, 8 * 600000.0L, 0},
    {blink_all, "blink_all", {255, 0}, 2 * 610000.0L, 0},
    {chase_inside_out, "chase_inside_out", {24, 36, 66, 129, 0}, 4 * 600000.0L, 0},
    {chase_outside_in, "chase_outside_in", {129, 66, 36, 24, 0}, 4 * 600000.0L, 0},
    {blink_alternate, "blink_alternate", {170, 85}, 2 * 610000.0L, 85},
    {fill_up, "fill_up", {1, 3, 7, 15, 31, 63, 127, 255, 0}, 8 * 600000.0L, 0},
    {fill_down, "fill_down", {128, 192, 224, 240, 248, 252, 254, 255, 0}, 8 * 600000.0L, 0},
    {fill_inside_out, "fill_inside_out", {24, 60, 126, 255, 0}, 4 * 600000.0L, 0},
    {fill_outside_in, "fill_outside_in", {255, 126, 60, 24, 0}, 4 * 600000.0L, 0},
    {blink_halves, "blink_halves", {240, 15}, 2 * 610000.0L, 15},
};

TEST_F(Patterns, EachCycleWritesItsBytesWithItsWaitsAndPollsOnce)
{
    for (const auto& c : cycle_cases) {
        m = SimMachine{};
        m.install();
        // A key pressed in the middle of the third cycle.
        m.keyboard.type("x", 2.5L * c.counts_per_cycle);
        c.routine(v);
        std::vector<std::uint8_t> expected;
        for (int i = 0; i < 3; ++i)
            expected.insert(expected.end(), c.cycle.begin(), c.cycle.end());
        EXPECT_EQ(m.lamps.bytes(), expected) << c.name;
        EXPECT_EQ(logical_counts(), 3 * c.counts_per_cycle) << c.name;
        EXPECT_EQ(m.keyboard.polls, 3) << c.name;
        // The outputs are pushed out once a cycle, not at its end (the next
        // step's deadline) but after the next cycle's first write, in the
        // slack of that step.  The third cycle's end finds the key: its
        // flush waits for whatever the program does next.
        const std::size_t n = c.cycle.size();
        EXPECT_EQ(m.lamps.flushed_after, (std::vector<std::size_t>{n + 1, 2 * n + 1})) << c.name;
        EXPECT_EQ(last_key, "x") << c.name;
        EXPECT_EQ(m.lamps.writes.back().byte, c.at_return) << c.name;
    }
}

TEST_F(Patterns, WaitsComeAfterEachByteAndTheFinalZeroHasNone)
{
    m.keyboard.type("x");
    chase_inside_out(100);
    const std::vector<LampWrite> expected = {{0, 24}, {100, 36}, {200, 66}, {300, 129}, {400, 0}};
    EXPECT_EQ(m.lamps.writes, expected);
}

TEST_F(Patterns, AKeyWaitingAtEntryStillGetsOneFullCycle)
{
    m.keyboard.type("q");
    fill_up(10);
    EXPECT_EQ(m.lamps.writes.size(), 9u);
    EXPECT_EQ(last_key, "q");
}

TEST_F(Patterns, TwoQuickKeysEndTwoPatternsAfterOneCycleEach)
{
    m.keyboard.type("a", 5);
    m.keyboard.type("b", 6);
    chase_up(10);
    EXPECT_EQ(last_key, "a");
    EXPECT_EQ(m.lamps.writes.size(), 9u);
    chase_down(10);
    EXPECT_EQ(last_key, "b");
    EXPECT_EQ(m.lamps.writes.size(), 18u);
}

TEST_F(Patterns, AnExtendedKeyEndsThePatternAndStaysWhole)
{
    const KeyText f1(scan_key(scan::f1));
    m.keyboard.type(f1, 1);
    blink_all(0);
    EXPECT_EQ(last_key, f1);
    // With V = 0 every blink wait is the bonus alone.
    EXPECT_EQ(logical_counts(), 20000.0L);
}

TEST_F(Patterns, BlinkWaitIsRoundedToSingleBeforeWaiting)
{
    m.keyboard.type("x");
    blink_halves(16777217.0f);  // stored as 16777216; + 10000 -> 16787216 exactly
    EXPECT_EQ(m.lamps.writes[1].counts, 16787216.0L);
    m = SimMachine{};
    m.install();
    m.keyboard.type("x");
    blink_halves(100000001.0f);  // 100000000 + 10000 rounds to 100010000 in single precision
    EXPECT_EQ(m.lamps.writes[1].counts, 100010000.0L);
}

TEST_F(Patterns, RandomLampsNeverWritesZeroAndKeepsItsLastByte)
{
    m.keyboard.type("x", 5000 * 10.0L - 1);
    random_lamps(10);
    ASSERT_EQ(m.lamps.writes.size(), 5000u);
    std::vector<int> seen(256);
    for (const auto& w : m.lamps.writes)
        ++seen[w.byte];
    EXPECT_EQ(seen[0], 0);
    EXPECT_GT(std::count_if(seen.begin() + 1, seen.end(), [](int n) { return n > 0; }), 240);
    EXPECT_EQ(m.keyboard.polls, 5000);
}

// Each start of + begins a new sequence, seeded with the hundredths of a
// second since midnight: the bytes of a run are those of a generator seeded
// with a hundredth of the time it started.
TEST_F(Patterns, RandomLampsStartASequenceSeededFromTheClock)
{
    const auto hundredths_now = [] { return std::lround(seconds_since_midnight() * 100.0); };
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        m = SimMachine{};
        m.install();
        m.keyboard.type("x", 20 * 10.0L - 1);
        const long from = hundredths_now();
        random_lamps(10);
        long to = hundredths_now();
        if (to < from)  // midnight passed
            to += 8640000;
        ASSERT_EQ(m.lamps.writes.size(), 20u);
        bool found = false;
        for (long seed = from - 1; seed <= to + 1 && !found; ++seed) {
            std::mt19937 g(static_cast<std::uint32_t>(seed < 0 ? seed + 8640000 : seed % 8640000));
            found = std::all_of(m.lamps.writes.begin(), m.lamps.writes.end(), [&g](const LampWrite& w) {
                const float r = static_cast<float>(g() >> 8) / 16777216.0f;
                return w.byte == static_cast<int>(std::floor(r * 255.0L)) + 1;
            });
        }
        EXPECT_TRUE(found) << "no seed of the clock between " << from << " and " << to << " gives these bytes";
    }
}

struct HalfCase {
    float s;
    float expected;
};

TEST_F(Patterns, HalfIntervalRoundsToEvenThenHalvesTowardZero)
{
    const HalfCase cases[] = {
        {600000, 300000}, {1001, 500},   {2.5f, 1},
        {3.5f, 2},        {-1001, -500}, {1, 0},
        {0, 0},           {-2.5f, -1},   {2147483520.0f, 1073741760.0f},
    };
    for (const auto& c : cases)
        EXPECT_EQ(half_interval(c.s), c.expected) << c.s;
    EXPECT_THROW(half_interval(2147483648.0f), ProgramEnd);
    EXPECT_THROW(half_interval(-3e9f), ProgramEnd);
}

TEST_F(Patterns, TheIntroRunsAllTwelveInItsOrderAndEndsDark)
{
    m.keyboard.type_all("abcdefghijkl");
    run_intro(1000);
    // One cycle each, in menu order except blink_halves (the eleventh row) ninth.
    const Pattern* order[] = {
        &fixed_pattern("chase_up"),         &fixed_pattern("chase_down"),       &fixed_pattern("blink_all"),
        &fixed_pattern("chase_inside_out"), &fixed_pattern("chase_outside_in"), &fixed_pattern("blink_alternate"),
        &fixed_pattern("fill_up"),          &fixed_pattern("fill_down"),        &fixed_pattern("blink_halves"),
        &fixed_pattern("fill_inside_out"),  &fixed_pattern("fill_outside_in"),
    };
    const std::vector<std::uint8_t> bytes = m.lamps.bytes();
    std::vector<std::uint8_t> expected;
    for (const Pattern* row : order) {
        const Pattern& p = *row;
        expected.insert(expected.end(), p.bytes.begin(), p.bytes.begin() + p.byte_count);
        if (p.ends_dark)
            expected.push_back(0);
    }
    ASSERT_EQ(bytes.size(), expected.size() + 2);  // the random byte, then all off
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), bytes.begin()));
    EXPECT_NE(bytes[expected.size()], 0);
    EXPECT_EQ(bytes.back(), 0);
    EXPECT_EQ(last_key, "l");
    // Counts: 6 of 8 steps, 4 of 4 steps, the blinks with half and bonus.
    const long double expected_counts =
        4 * 8 * 1000.0L + 4 * 4 * 1000.0L + 2 * 2 * (500 + 10000.0L) + 2 * (1000 + 10000.0L) + 1000;
    EXPECT_EQ(logical_counts(), expected_counts);
}

}  // namespace
}  // namespace lampcore
