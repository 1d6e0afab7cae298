// SPDX-License-Identifier: MIT
#include "beat/beat_follower.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace lampcore {
namespace {

constexpr std::int64_t ms = 1'000'000;

// Runs steps from start_ns until end_ns as the step loop does: before each
// step the beats up to its start go to the follower, then the interval it
// gives (or own_ns while it gives none) times the step's length.  Returns
// the steps' starts.
std::vector<std::int64_t> run_steps(BeatFollower& f, const std::vector<std::int64_t>& beats, std::int64_t start_ns,
                                    std::int64_t end_ns, double own_ns, const std::vector<double>& lengths = {1})
{
    std::vector<std::int64_t> starts;
    std::size_t next_beat = 0;
    double t = static_cast<double>(start_ns), last_wait = 0;
    for (std::size_t i = 0; t < static_cast<double>(end_ns); ++i) {
        const auto now = static_cast<std::int64_t>(std::llround(t));
        while (next_beat < beats.size() && beats[next_beat] <= now)
            f.beat(beats[next_beat++]);
        const double interval = f.next_interval_ns(now, last_wait).value_or(own_ns);
        starts.push_back(now);
        last_wait = interval * lengths[i % lengths.size()];
        t += last_wait;
    }
    return starts;
}

std::vector<std::int64_t> steady_beats(std::int64_t first, std::int64_t period, int count)
{
    std::vector<std::int64_t> b;
    for (int i = 0; i < count; ++i)
        b.push_back(first + i * period);
    return b;
}

// How far t is from the nearest point of the grid first + k × spacing.
double off_grid(std::int64_t t, std::int64_t first, double spacing)
{
    const double pos = static_cast<double>(t - first) / spacing;
    return std::abs(pos - std::round(pos)) * spacing;
}

TEST(BeatFollower, StepsFallOnTheBeatsAndTheirPartsOnceLocked)
{
    struct Case {
        int steps_per_beat;
        std::vector<double> lengths;  // the pattern's step lengths in intervals
    };
    const Case cases[] = {{1, {1}}, {2, {1}}, {4, {1}}, {1, {1, 2, 1}}, {2, {0.5}}, {1, {1.0 + 10000.0 / 300000}}};
    for (const Case& c : cases) {
        BeatFollower f(c.steps_per_beat);
        // Beats at 120 a minute from 1 s on; the light starts at its own
        // tempo of 90 a minute, out of phase.
        const auto beats = steady_beats(1000 * ms, 500 * ms, 40);
        const auto starts = run_steps(f, beats, 130 * ms, 20'000 * ms, 667 * ms, c.lengths);
        EXPECT_EQ(f.state(), BeatState::locked);
        EXPECT_NEAR(f.bpm(), 120, 0.01);
        const double spacing = 500.0 * ms / c.steps_per_beat * std::min(1.0, c.lengths[0]);
        double worst = 0;
        for (std::int64_t s : starts)
            if (s > 4000 * ms)  // after the first few beats
                worst = std::max(worst, off_grid(s, 1000 * ms, spacing));
        // Steps of half an interval fall on half steps, blink steps (an
        // interval and a little) just after the grid.
        EXPECT_LT(worst, c.lengths[0] > 1 ? 20.0 * ms : 1.0 * ms)
            << c.steps_per_beat << " steps a beat, first length " << c.lengths[0];
    }
}

TEST(BeatFollower, WaitsForThreeBeatsThatAgreeAndTakesNoTempoOutsideTheRange)
{
    BeatFollower f(1);
    EXPECT_FALSE(f.next_interval_ns(0, 0));
    f.beat(0);
    f.beat(500 * ms);
    EXPECT_EQ(f.state(), BeatState::waiting);
    f.beat(1000 * ms);
    EXPECT_EQ(f.state(), BeatState::locked);

    // 300 a minute is above the range: no lock.
    BeatFollower fast(1);
    for (int i = 0; i < 10; ++i)
        fast.beat(i * (200 * ms));
    EXPECT_EQ(fast.state(), BeatState::waiting);
}

TEST(BeatFollower, FollowsATempoChangeWithinTwoBeats)
{
    BeatFollower f(1);
    auto beats = steady_beats(0, 500 * ms, 20);
    const auto later = steady_beats(beats.back() + 430 * ms, 430 * ms, 20);
    beats.insert(beats.end(), later.begin(), later.end());
    const std::int64_t change = beats[19];
    for (std::int64_t b : beats) {
        f.beat(b);
        if (b == change + 2 * (430 * ms)) {
            EXPECT_NEAR(f.bpm(), 60.0 / 0.43, 1.0);
        }
    }
    EXPECT_EQ(f.state(), BeatState::locked);
    EXPECT_NEAR(f.bpm(), 60.0 / 0.43, 0.1);
}

TEST(BeatFollower, FreewheelsAtTheLastTempoWhenTheBeatsStopAndLocksAgain)
{
    BeatFollower f(1);
    const auto beats = steady_beats(0, 500 * ms, 10);  // the last at 4.5 s
    const auto starts = run_steps(f, beats, 0, 12'000 * ms, 600 * ms);
    EXPECT_EQ(f.state(), BeatState::freewheel);
    EXPECT_NEAR(f.bpm(), 120, 0.01);
    // Still on the old grid, without beats.
    for (std::int64_t s : starts) {
        if (s > 6000 * ms) {
            EXPECT_LT(off_grid(s, 0, 500.0 * ms), 1.0 * ms);
        }
    }
    // Beats again, in another phase: locked on them.
    for (std::int64_t b : steady_beats(12'200 * ms, 500 * ms, 3))
        f.beat(b);
    EXPECT_EQ(f.state(), BeatState::locked);
    const auto again = run_steps(f, steady_beats(13'700 * ms, 500 * ms, 10), 13'100 * ms, 18'000 * ms, 600 * ms);
    EXPECT_LT(off_grid(again.back(), 12'200 * ms, 500.0 * ms), 1.0 * ms);

    // A source that says the beats are gone: at once.
    f.lose(18'000 * ms);
    EXPECT_EQ(f.state(), BeatState::freewheel);
}

TEST(BeatFollower, StopHoldsStartAnchorsTheFirstStepAtItsBeat)
{
    BeatFollower f(1);
    f.beat(0, 500.0 * ms);  // a source that measures its period: locked at once
    EXPECT_EQ(f.state(), BeatState::locked);
    f.stop();
    EXPECT_EQ(f.state(), BeatState::held);
    f.beat(500 * ms, 500.0 * ms);  // clocks while stopped change nothing
    EXPECT_EQ(f.state(), BeatState::held);
    f.start(1230 * ms);
    EXPECT_EQ(f.state(), BeatState::locked);
    EXPECT_TRUE(f.take_restart());
    EXPECT_FALSE(f.take_restart());
    // The step that starts at the Start lasts one beat.
    EXPECT_NEAR(*f.next_interval_ns(1230 * ms, 500.0 * ms), 500.0 * ms, 1);
    f.stop();
    f.resume(2000 * ms);
    EXPECT_FALSE(f.take_restart());
    EXPECT_NEAR(*f.next_interval_ns(2100 * ms, 500.0 * ms), 400.0 * ms, 1);
}

TEST(BeatFollower, AnIntervalOfTheUserChoosesTheOctaveAndANudgeShiftsTheSteps)
{
    BeatFollower f(1);
    for (std::int64_t b : steady_beats(0, 500 * ms, 4))
        f.beat(b);
    // Tapped at about 65 a minute: the half tempo.
    f.user_interval(920.0 * ms);
    EXPECT_NEAR(f.bpm(), 60, 0.01);
    // Back near 120.
    f.user_interval(480.0 * ms);
    EXPECT_NEAR(f.bpm(), 120, 0.01);
    // Two nudges faster: the steps 10 % of a step before the beat.
    f.nudge(true);
    f.nudge(true);
    EXPECT_NEAR(f.shift(), -0.10, 1e-9);
    const double interval = *f.next_interval_ns(2000 * ms, 500.0 * ms);
    EXPECT_NEAR(interval, 450.0 * ms, 1);
    EXPECT_EQ(beat_state_text(f), "gekoppelt 120.0/min, versetzt -10 %");
}

}  // namespace
}  // namespace lampcore
