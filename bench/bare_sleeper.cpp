// SPDX-License-Identifier: MIT
// funkelwerk_bare_sleeper: the least a program can do to step at fixed
// times, as the benchmarks' reference for this machine: with a priority, its
// memory locked and SCHED_FIFO; then nothing but absolute clock_nanosleep
// to t0 + k * interval and reading the clock once after each wake-up.
//   funkelwerk_bare_sleeper STEPS INTERVAL_NS PRIORITY [CPU]   (PRIORITY 0: normal;
//                                                            CPU: on that CPU alone)
// Says "ready" on standard output, starts at the first byte on standard
// input, and at the end writes "late" and the lateness of each wake-up in
// nanoseconds, one a line.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

std::int64_t now_ns()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: %s STEPS INTERVAL_NS PRIORITY [CPU]\n", argv[0]);
        return 2;
    }
    const long steps = std::atol(argv[1]);
    const std::int64_t interval = std::atoll(argv[2]);
    const int priority = std::atoi(argv[3]);
    if (steps < 1 || interval < 1 || priority < 0) {
        std::fprintf(stderr, "%s: STEPS and INTERVAL_NS from 1, PRIORITY from 0\n", argv[0]);
        return 2;
    }
    if (argc == 5) {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(std::atoi(argv[4]), &one);
        if (sched_setaffinity(0, sizeof one, &one) != 0) {
            std::fprintf(stderr, "%s: CPU %s: %s\n", argv[0], argv[4], std::strerror(errno));
            return 1;
        }
    }
    std::vector<std::int64_t> late(static_cast<std::size_t>(steps), 0);  // touched: in memory
    if (priority > 0) {
        if (mlockall(MCL_CURRENT | MCL_FUTURE) != 0) {
            std::fprintf(stderr, "%s: mlockall: %s\n", argv[0], std::strerror(errno));
            return 1;
        }
        const sched_param param{priority};
        if (sched_setscheduler(0, SCHED_FIFO, &param) != 0) {
            std::fprintf(stderr, "%s: SCHED_FIFO %d: %s\n", argv[0], priority, std::strerror(errno));
            return 1;
        }
    }
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    char go;
    if (read(0, &go, 1) != 1)
        return 1;

    const std::int64_t t0 = now_ns();
    for (long k = 1; k <= steps; ++k) {
        const std::int64_t deadline = t0 + k * interval;
        const timespec at{static_cast<time_t>(deadline / 1'000'000'000), static_cast<long>(deadline % 1'000'000'000)};
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
        }
        late[static_cast<std::size_t>(k - 1)] = now_ns() - deadline;
    }

    std::fputs("late\n", stdout);
    for (const std::int64_t ns : late)
        std::printf("%lld\n", static_cast<long long>(ns));
    std::fputs("end\n", stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}
