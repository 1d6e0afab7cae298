// SPDX-License-Identifier: MIT
// The DMX send times on a stepped clock: a held state goes out again at the
// documented repeat rate (four times a second unless given), so that nine
// frames in a row may be lost before a receiver's 2.5 s timeout; a change
// never comes sooner than the frame rate allows.
#include <gtest/gtest.h>

#include "outputs/dmx_address.h"
#include "outputs/dmx_schedule.h"

namespace lampcore {
namespace {

using namespace std::chrono_literals;
using TimePoint = DmxSchedule::TimePoint;

// A walk through time: at each event the schedule is asked when the next
// frame is due, and the frame is sent at that time.
struct Step {
    bool changed;                        // the latest state has not gone out
    std::chrono::milliseconds expected;  // when the frame is due, from the start
};

void walk(DmxSchedule& schedule, TimePoint start, const std::vector<Step>& steps)
{
    TimePoint now = start;
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << "due at " << step.expected.count() << " ms");
        const TimePoint due = schedule.due(true, step.changed, now);
        EXPECT_EQ(due, start + step.expected)
            << std::chrono::duration_cast<std::chrono::milliseconds>(due - start).count();
        now = std::max(now, due);
        schedule.sent(now);
    }
}

TEST(DmxSchedule, HeldStateRepeatsFourTimesASecondAndChangesKeepTheFrameRate)
{
    const DmxSpec defaults = parse_dmx_spec("1");
    DmxSchedule schedule(defaults.fps, defaults.repeat);
    const TimePoint start{10s};
    // Nothing to send yet: never due.
    EXPECT_EQ(schedule.due(false, false, start), TimePoint::max());
    // The first state at once, then the repeats 250 ms apart; a change
    // 25 ms (40 frames a second) after the frame before, then repeats again.
    walk(schedule, start, {{true, 0ms}, {false, 250ms}, {false, 500ms}, {true, 525ms}, {true, 550ms}, {false, 800ms}});
    // Receivers drop a source after 2.5 s: far more than two repeats fit.
    EXPECT_LT(3 * (schedule.due(true, false, start) - (start + 800ms)), 2500ms);
}

TEST(DmxSchedule, GivenRatesAndANewConnection)
{
    DmxSchedule schedule(10, 2);  // fps=10:repeat=2
    const TimePoint start{};
    walk(schedule, start, {{true, 0ms}, {false, 500ms}, {true, 600ms}});
    // A new connection gets the state at once, changed or not.
    const TimePoint later = start + 650ms;
    schedule.restart();
    EXPECT_EQ(schedule.due(true, false, later), later);
    schedule.restart();
    EXPECT_EQ(schedule.due(true, true, later), later);
    // A change long after the last frame is due at once (in the past).
    schedule.sent(later);
    EXPECT_EQ(schedule.due(true, true, later + 5s), later + 100ms);
}

}  // namespace
}  // namespace lampcore
