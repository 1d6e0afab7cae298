// SPDX-License-Identifier: MIT
// The real-time guard's count of a run without sleeping: CPU time from the
// first step of the run that does not sleep, until a step sleeps again.
// CPU time cannot pass faster than the time on the clock, so the CPU clock
// (a system call) is read at the run's first step and then only once the
// run has lasted longer than the limit on the clock.
#pragma once

#include <cstdint>

namespace lampcore {

class RunWithoutSleep {
public:
    explicit RunWithoutSleep(std::int64_t limit_ns) : limit_ns_(limit_ns) {}

    // A step that does not sleep, at now_ns on the monotonic clock;
    // cpu_ns() reads the thread's CPU time.  True once the run has used
    // more CPU time than the limit.
    template <class CpuClock>
    bool past_limit(std::int64_t now_ns, CpuClock cpu_ns)
    {
        if (!running_) {
            running_ = true;
            start_cpu_ns_ = cpu_ns();
            start_ns_ = now_ns;
            return false;
        }
        return now_ns - start_ns_ > limit_ns_ && cpu_ns() - start_cpu_ns_ > limit_ns_;
    }

    // A step slept: the next step that does not starts a new run.
    void slept() { running_ = false; }

private:
    std::int64_t limit_ns_;
    bool running_ = false;
    std::int64_t start_cpu_ns_ = 0;
    std::int64_t start_ns_ = 0;
};

}  // namespace lampcore
