// SPDX-License-Identifier: MIT
// Lamps, timing, numbers, the pause, random numbers and the failure stops.
#include <gtest/gtest.h>

#include <cctype>
#include <cfloat>
#include <cmath>

#include "io/engine_state.h"
#include "io/io.h"
#include "machine/scan_codes.h"
#include "sim/sim_machine.h"

namespace lampcore {
namespace {

using sim::SimMachine;

// SetUp installs a new SimMachine for each test, which puts the engine's shared state back to
// program start; the tests then read effects from the simulated devices or from screen().
class Io : public ::testing::Test {
protected:
    void SetUp() override { m.install(); }

    // The screen lines 1..n, blanks at the end dropped.
    std::vector<std::string> lines(int n = 24)
    {
        std::vector<std::string> out;
        for (int l = 1; l <= n; ++l) {
            std::string t = screen_row_text(screen(), l);
            // For a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole
            // row is erased.
            t.erase(t.find_last_not_of(' ') + 1);
            out.push_back(t);
        }
        return out;
    }

    SimMachine m;
};

TEST_F(Io, SetLampsWritesTheLowEightBits)
{
    // -1 is 0xFFFF in 16 bits and so gives 255; 256 has an empty low byte and gives 0.
    for (std::int16_t v : {0, 255, 256, -1, 85, 0x1234})
        set_lamps(v);
    EXPECT_EQ(m.lamps.bytes(), (std::vector<std::uint8_t>{0, 255, 0, 255, 85, 0x34}));
}

struct RoundCase {
    long double x;
    int expected;  // INT32_MIN: the overflow failure
};

TEST_F(Io, RoundToInt16TiesToEvenAndOverflowsOutsideItsRange)
{
    // The range applies to the rounded value: -32768.5 ties to the even -32768 and fits, while
    // 32767.5 ties to 32768 and fails.
    const RoundCase cases[] = {
        {2.5L, 2},           {3.5L, 4},         {-2.5L, -2},           {254.6L, 255},          {254.5L, 254},
        {-32768.5L, -32768}, {32767.4L, 32767}, {32767.5L, INT32_MIN}, {-32768.6L, INT32_MIN}, {1e30L, INT32_MIN},
    };
    for (const auto& c : cases) {
        if (c.expected == INT32_MIN) {
            EXPECT_THROW(round_to_int16(c.x), ProgramEnd) << static_cast<double>(c.x);
        } else {
            EXPECT_EQ(round_to_int16(c.x), c.expected) << static_cast<double>(c.x);
        }
    }
}

TEST_F(Io, RoundToInt32TiesToEvenAndOverflowsOutsideItsRange)
{
    // The tie goes down to the even 2147483646; the tie at 2147483647.5 would go up to 2147483648,
    // one above the range.
    EXPECT_EQ(round_to_int32(2147483646.5L), 2147483646);
    EXPECT_EQ(round_to_int32(-2147483648.5L), INT32_MIN);
    EXPECT_THROW(round_to_int32(2147483647.5L), ProgramEnd);
    EXPECT_THROW(round_to_int32(-2147483648.6L), ProgramEnd);
}

TEST_F(Io, StoringAboveTheSingleRangeIsTheOverflowFailure)
{
    EXPECT_EQ(store_single(static_cast<long double>(FLT_MAX)), FLT_MAX);
    EXPECT_EQ(store_single(600.0L * 1000.0L), 600000.0f);
    EXPECT_EQ(store_single(0.6L * 1000.0L), 600.0f);
    // The product is still finite as a long double, so it is the narrowing to single precision
    // that overflows.
    EXPECT_THROW(store_single(static_cast<long double>(FLT_MAX) * 1000.0L), ProgramEnd);
    EXPECT_THROW(store_single(-static_cast<long double>(FLT_MAX) * 2.0L), ProgramEnd);
}

TEST_F(Io, OverflowReportNamesProgramAndAStablePlace)
{
    // Installing again clears the screen, so both calls start alike and their reports can be
    // compared line by line.
    auto report = [&] {
        m.install();
        print_line("before");
        try {
            round_to_int16(40000);  // the same place every time
        } catch (const ProgramEnd& e) {
            EXPECT_EQ(e.exit_code, 0);
        }
        return lines(5);
    };
    const auto first = report();
    EXPECT_EQ(first[0], "before");
    EXPECT_EQ(first[1], "");
    // The literal is split because \x takes in every hex digit after it, and the b of "berlauf" is
    // one.
    const std::string head = "\x9A"
                             "berlauf in Modul funkelwerk_a an Adresse ";
    // The address adds nine characters: four hex digits, a colon and four more.
    ASSERT_EQ(first[2].size(), head.size() + 9) << first[2];
    EXPECT_EQ(first[2].substr(0, head.size()), head);
    for (std::size_t i = head.size(); i < first[2].size(); ++i) {
        const char c = first[2][i];
        EXPECT_TRUE(i == head.size() + 4 ? c == ':' : std::isxdigit(c) && !std::islower(c)) << first[2];
    }
    EXPECT_EQ(first[3], "");  // no key prompt: not a terminal
    EXPECT_EQ(screen().line, 4);
    EXPECT_EQ(report(), first);

    m.install();
    try {
        round_to_int16(50000);  // another place
    } catch (const ProgramEnd&) {
    }
    // Nothing is printed before this failure, so its report is one line higher, at index 1 instead
    // of 2.
    EXPECT_NE(lines(3)[1], first[2]);
}

TEST_F(Io, OnATerminalTheStopWaitsForAKey)
{
    // key_prompt_and_end prompts only if the keyboard and the display are both terminals.
    m.keyboard.terminal = true;
    m.display.terminal = true;
    m.keyboard.type("x");
    EXPECT_THROW(set_colour(16), ProgramEnd);
    const auto l = lines(5);
    EXPECT_EQ(l[0], "");
    EXPECT_EQ(l[1].substr(0, 38), "Unzul\x84ssiger Funktionsaufruf in Modul ");
    EXPECT_EQ(l[2], "");
    EXPECT_EQ(l[3], "Beliebige Taste zum Fortsetzen dr\x81"
                    "cken");
    EXPECT_EQ(m.keyboard.discards, 1);
    EXPECT_TRUE(m.keyboard.keys.empty());
    EXPECT_EQ(screen().line, 5);
}

TEST_F(Io, CursorAndColourRanges)
{
    // Both ends of each range are allowed; every failing call below is just one step outside in a
    // single argument.
    set_cursor(25, 80);
    set_cursor(1, 1);
    set_colour(0);
    set_colour(15);
    EXPECT_THROW(set_cursor(26, 1), ProgramEnd);
    EXPECT_THROW(set_cursor(1, 81), ProgramEnd);
    EXPECT_THROW(set_cursor(0, 1), ProgramEnd);
    EXPECT_THROW(set_colour(-1), ProgramEnd);
}

TEST_F(Io, StepDelaysFollowAbsoluteDeadlines)
{
    start_pacing();
    const std::int64_t origin = m.clock.now;
    step_delay(600000);        // one second at the default rate
    m.clock.now += 3'000'000;  // work between the steps must not add up
    step_delay(300000);
    step_delay(0.5f);
    ASSERT_EQ(m.clock.deadlines.size(), 3u);
    EXPECT_EQ(m.clock.deadlines[0], origin + 1'000'000'000);
    // 900000 counts at 600000 a second are 1.5 s from the origin; the 3 ms of work does not
    // appear.
    EXPECT_EQ(m.clock.deadlines[1], origin + 1'500'000'000);
    // Half a count is 833.3 ns, rounded to 833 only when the deadline is formed.
    EXPECT_EQ(m.clock.deadlines[2], origin + 1'500'000'833);
    EXPECT_EQ(logical_counts(), 900000.5L);
}

TEST_F(Io, TargetsOfZeroOrLessWaitNothing)
{
    start_pacing();
    const std::int64_t origin = m.clock.now;
    step_delay(0);
    step_delay(-5000);
    step_delay(1);
    ASSERT_FALSE(m.clock.deadlines.empty());
    // The zero and negative targets add nothing to the counts, so this deadline is that of a
    // single count.
    EXPECT_EQ(m.clock.deadlines.back(), origin + 1667);  // 1/600000 s, rounded
    EXPECT_EQ(logical_counts(), 1.0L);
}

TEST_F(Io, HugeTargetsWaitTheirTimeWithoutOverflow)
{
    start_pacing();
    step_delay(33554432.0f);  // 2^25 counts: about 56 s
    // 33554432 / 600000 s is 55.924053333 s; the 1 s taken off is the simulated clock's reading at
    // the start.
    EXPECT_EQ(m.clock.deadlines.back() - 1'000'000'000, 55924053333);
    // This would be about 5.7e41 ns, far beyond 64 bits, so step_delay caps the deadline before
    // converting it to an integer.
    step_delay(FLT_MAX);
    EXPECT_GT(m.clock.deadlines.back(), m.clock.deadlines.front());
}

TEST_F(Io, AFarLateDeadlineStartsAfresh)
{
    start_pacing();
    m.clock.now += 5'000'000'000;  // the program was stopped for 5 s
    step_delay(600000);
    // The old deadline is 4 s behind, more than the allowed 250 ms, so the step is timed anew from
    // the present and waits its full second.
    EXPECT_EQ(m.clock.deadlines.back(), m.clock.now);
    EXPECT_EQ(m.clock.deadlines.back(), 1'000'000'000 + 6'000'000'000);
}

TEST_F(Io, ShortStepsKeepTheirPaceThoughEveryWakeIsLate)
{
    // Interval 1: 1000 counts a step, 1/600 s.  Every wake comes 0.1 ms
    // late (timer latency, the lamp write): 1200 steps still end 2 s after
    // the start, each deadline 1/600 s after the one before.
    start_pacing();
    const std::int64_t origin = m.clock.now;
    for (int i = 0; i < 1200; ++i) {
        step_delay(1000);
        m.clock.now += 100'000;
    }
    ASSERT_EQ(m.clock.deadlines.size(), 1200u);
    // A step is 1666666.67 ns. Deadlines come from the summed counts; adding up rounded steps of
    // 1666667 ns would end 200 ns late here.
    EXPECT_EQ(m.clock.deadlines[599], origin + 1'000'000'000);
    EXPECT_EQ(m.clock.deadlines.back(), origin + 2'000'000'000);
}

TEST_F(Io, ALagOfAQuarterSecondIsCaughtUpAndOneBeyondStartsAfresh)
{
    // Steps of 1 ms (600 counts); the second step is started late by the lag.
    for (const std::int64_t lag : {100'000'000LL, 250'000'000LL, 250'000'001LL}) {
        SCOPED_TRACE(lag);
        // The new machine brings an unused clock and an empty deadline list, and installing it
        // resets the pacing left by the previous lag.
        m = SimMachine{};
        m.install();
        start_pacing();
        const std::int64_t origin = m.clock.now;
        step_delay(600);
        // The second step is due at origin + 2 ms, so the lag is measured from that deadline and
        // not from the end of the first step.
        m.clock.now = origin + 2'000'000 + lag;
        const std::int64_t afresh = m.clock.now + 1'000'000;
        step_delay(600);
        // step_delay compares strictly: exactly 250 ms behind keeps the old deadline, and one
        // nanosecond more starts afresh.
        EXPECT_EQ(m.clock.deadlines.back(), lag <= 250'000'000 ? origin + 2'000'000 : afresh);
    }
}

TEST_F(Io, AfterALagResetEveryStepWaitsItsTime)
{
    // Steps of 1 ms (600 counts); the program is stopped for 5 s after the
    // second (Ctrl-Z, then fg).
    start_pacing();
    const std::int64_t origin = m.clock.now;
    step_delay(600);
    step_delay(600);
    m.clock.now += 5'000'000'000;
    const std::int64_t resumed = m.clock.now;
    for (int i = 0; i < 3; ++i)
        step_delay(600);
    const std::vector<std::int64_t> expected = {origin + 1'000'000, origin + 2'000'000, resumed + 1'000'000,
                                                resumed + 2'000'000, resumed + 3'000'000};
    // The reset moves the origin to the resumed time and leaves only the current step in the
    // count, so the later steps are again 1 ms apart instead of firing at once.
    EXPECT_EQ(m.clock.deadlines, expected);
}

TEST_F(Io, UnderVirtualTimeNothingSleeps)
{
    m.install(true);
    step_delay(600000);
    pause_seconds(10);
    EXPECT_TRUE(m.clock.deadlines.empty());
    EXPECT_TRUE(m.keyboard.pauses.empty());
    // Virtual time still advances the logical clock by the step, but pause_seconds returns without
    // counting anything.
    EXPECT_EQ(logical_counts(), 600000.0L);
}

TEST_F(Io, PauseOfTenSecondsIs182Ticks)
{
    // 10 * 18 + round(10 / 5) gives 180 + 2 ticks.
    pause_seconds(10);
    // The tolerance of 1 ns covers the fraction cut off when the pause is converted to whole
    // nanoseconds.
    ASSERT_EQ(m.keyboard.pauses.size(), 1u);
    // 182 ticks of 65536 / 1193182 s
    EXPECT_NEAR(static_cast<double>(m.keyboard.pauses[0]), 182.0 * 65536.0 / 1193182.0 * 1e9, 1.0);
}

TEST_F(Io, RandomUnitStaysBelowOne)
{
    seed_random_from_clock();
    float lo = 1, hi = 0;
    for (int i = 0; i < 200000; ++i) {
        const float r = random_unit();
        ASSERT_GE(r, 0.0f);
        ASSERT_LT(r, 1.0f);
        // Scaling by 2^24 is exact in a float, so a whole product proves that r is a multiple of
        // 2^-24; the largest such value below 1 is still a float.
        ASSERT_EQ(r * 16777216.0f, std::floor(r * 16777216.0f));  // 24 bits
        lo = std::min(lo, r);
        hi = std::max(hi, r);
    }
    // About 200 of the 200000 draws should fall within 0.001 of each end, so a miss would mean a
    // skewed range and not bad luck.
    EXPECT_LT(lo, 0.001f);
    EXPECT_GT(hi, 0.999f);
}

// An output that goes down at its second flush.
class OutputGoingDown final : public LampOutput {
public:
    void write(std::uint8_t, const LampTime&) override {}
    void flush() override { ++flushes_; }
    std::string notice() const override { return flushes_ >= 2 ? "Ausgabe gestört" : ""; }

private:
    int flushes_ = 0;
};

TEST_F(Io, AProgramWaitingForAKeyKeepsTheOutputNoticesCurrent)
{
    OutputGoingDown output;
    // This adds to the engine's own copy of the machine, so no new install is needed; the list
    // holds plain pointers and does not own the output.
    machine().lamps.push_back(&output);
    // next_key flushes the outputs before every read, so its second pass picks up the notice while
    // no key has come yet.
    m.keyboard.idle_waits = 2;  // the user thinks a while
    m.keyboard.type("x");
    wait_key();
    EXPECT_EQ(last_key, "x");
    EXPECT_EQ(m.display.notice, "Ausgabe gestört");
}

TEST_F(Io, WaitKeyStoresTheKeyAndEndOfInputEnds)
{
    m.keyboard.type(scan_key(scan::f1));
    wait_key();
    EXPECT_EQ(last_key, scan_key(scan::f1));
    // No key is left, and wait_key lets InputEnded through, unlike the prompt of a failure stop,
    // which catches it.
    EXPECT_THROW(wait_key(), InputEnded);
}

// The report of a failing place as the screen shows it.
std::string report_at(std::source_location where)
{
    SimMachine m;
    m.install();
    try {
        overflow_failure(where);
    } catch (const ProgramEnd&) {
    }
    return screen_row_text(screen(), 2);
}

TEST(FailureAddress, TheSamePlaceGivesTheSameAddressWhereverTheProgramWasBuilt)
{
    // The place a build in one folder, a build in another and a build with
    // relative paths would name (the same file and line), and another file.
    // Last in the file: the #line directives renumber what follows.
    const std::source_location places[] = {
#line 77 "/home/someone/funkelwerk/lampcore/io/numbers.cpp"
        std::source_location::current(),
#line 77 "/tmp/build/elsewhere/lampcore/io/numbers.cpp"
        std::source_location::current(),
#line 77 "lampcore/io/numbers.cpp"
        std::source_location::current(),
#line 77 "/home/someone/funkelwerk/lampcore/io/reply.cpp"
        std::source_location::current(),
    };
    // The address hashes only the name after the last slash and the line. The first three places
    // share both, while the fourth differs in the name alone.
    const std::string first = report_at(places[0]);
    EXPECT_NE(first.find("an Adresse "), std::string::npos) << first;
    EXPECT_EQ(report_at(places[1]), first);
    EXPECT_EQ(report_at(places[2]), first);
    EXPECT_NE(report_at(places[3]), first);
}

}  // namespace
}  // namespace lampcore
