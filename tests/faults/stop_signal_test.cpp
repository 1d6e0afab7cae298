// SPDX-License-Identifier: MIT
// A stop signal that arrives while the program runs between two waits (a
// lamp write, the trace) must be seen by the next wait, not only when it
// interrupts one.  The signal's note is kept for the whole process, so this
// is a test program of its own.
#include <gtest/gtest.h>

#include <csignal>

#include "machine/clock.h"
#include "machine/signals.h"

namespace lampcore {
namespace {

TEST(StopSignalBetweenWaits, TheNextStepSleepEndsAtOnceWithTheSignal)
{
    install_signal_handlers();
    // The handler runs at once, before any sleep began.
    ASSERT_EQ(raise(SIGTERM), 0);
    const std::int64_t start = monotonic_ns();
    try {
        // A step of three seconds: only a missed signal lets it sleep.
        sleep_until_monotonic(start + 3'000'000'000);
        FAIL() << "the sleep ended without the stop signal";
    } catch (const StopSignal& s) {
        EXPECT_EQ(s.signo, SIGTERM);
    }
}

}  // namespace
}  // namespace lampcore
