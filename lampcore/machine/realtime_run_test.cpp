// SPDX-License-Identifier: MIT
// The real-time guard's run without sleeping, on a stepped clock: from when
// its CPU time counts, what ends it, and when the CPU clock is read at all.
#include <gtest/gtest.h>

#include <cstdint>

#include "machine/realtime.h"
#include "machine/realtime_run.h"

namespace lampcore {
namespace {

constexpr std::int64_t us = 1'000;
// The limit as doc/realtime.md gives it: 1 ms of CPU time.
constexpr std::int64_t limit = 1'000 * us;

// A thread's CPU clock that the test sets, and counts its reads.
struct SteppedCpu {
    std::int64_t ns = 0;
    int reads = 0;
    auto reader()
    {
        return [this] {
            ++reads;
            return ns;
        };
    }
};

TEST(RunWithoutSleep, CpuTimeCountsFromTheFirstStepThatDoesNotSleep)
{
    ASSERT_EQ(realtime_run_limit_ns, limit);
    // Much CPU before the run (the program's start, earlier steps): none of it counts.
    SteppedCpu cpu{.ns = 50 * limit};
    RunWithoutSleep run(limit);
    const std::int64_t start = 80 * limit;
    // Steps of 100 us of CPU, held up by the machine so that each takes 1 ms
    // on the clock: the limit is CPU time, so the 11th step is past it.
    for (std::int64_t step = 0; step <= 10; ++step) {
        cpu.ns = 50 * limit + step * 100 * us;
        EXPECT_FALSE(run.past_limit(start + step * limit, cpu.reader())) << "step " << step;
    }
    cpu.ns = 50 * limit + 1'100 * us;
    EXPECT_TRUE(run.past_limit(start + 11 * limit, cpu.reader()));
}

TEST(RunWithoutSleep, ASleepEndsTheRunAndTheNextCountsAfresh)
{
    SteppedCpu cpu;
    RunWithoutSleep run(limit);
    std::int64_t now = 0;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // 0.8 ms of CPU without a sleep, then a step sleeps 10 ms.
        for (std::int64_t used = 0; used <= 800 * us; used += 100 * us)
            EXPECT_FALSE(run.past_limit(now + used, [&] { return cpu.ns + used; }));
        cpu.ns += 800 * us;
        now += 800 * us;
        run.slept();
        now += 10 * limit;
    }
}

TEST(RunWithoutSleep, TheCpuClockIsReadAtTheFirstStepAndThenOnlyOnceTheClockIsPastTheLimit)
{
    SteppedCpu cpu;
    RunWithoutSleep run(limit);
    const std::int64_t start = 7 * limit;
    run.past_limit(start, cpu.reader());
    EXPECT_EQ(cpu.reads, 1);
    for (std::int64_t t = 10 * us; t <= limit; t += 10 * us)
        run.past_limit(start + t, cpu.reader());
    EXPECT_EQ(cpu.reads, 1) << "read while CPU time could not yet have passed the limit";
    // Held up by the machine: the clock passed the limit, the CPU did not.
    cpu.ns = limit / 2;
    EXPECT_FALSE(run.past_limit(start + 2 * limit, cpu.reader()));
    EXPECT_EQ(cpu.reads, 2);
}

}  // namespace
}  // namespace lampcore
