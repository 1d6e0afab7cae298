// SPDX-License-Identifier: MIT
// Reading cyclictest, and the machine the benchmarks run on.
#include "pattern_run.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <sys/utsname.h>
#include <thread>
#include <unistd.h>

#include "machine/realtime.h"

namespace bench {

// Turns cyclictest's printed histogram into counts and percentiles, builds the command line that
// makes it print one, and gives the benchmarks their argument, error and machine helpers.
// CyclictestRun::finish hands the collected output to the parser, which tallies one bucket per
// microsecond and then walks the buckets for the percentiles. The functions share no state, so
// they can be called in any order.
Cyclictest parse_cyclictest(const std::string& text, int histogram_us)
{
    Cyclictest c;
    std::vector<long> counts(static_cast<std::size_t>(histogram_us), 0);
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("# Histogram Overflows:", 0) == 0) {
            c.overflows = std::atol(line.c_str() + 22);
            continue;
        }
        if (line.rfind("# Max Latencies:", 0) == 0) {
            c.max_us = std::atof(line.c_str() + 16);
            continue;
        }
        // The two summary lines above also start with '#', so they have to be matched before this
        // skip.
        if (line.empty() || line[0] == '#')
            continue;
        long us = -1, n = 0;
        if (std::sscanf(line.c_str(), "%ld %ld", &us, &n) == 2 && us >= 0 && us < histogram_us) {
            counts[static_cast<std::size_t>(us)] += n;
            c.samples += n;
        }
    }
    // Overflows count towards the ranks, or a run with many late wake-ups would look better than
    // it was.
    const long total = c.samples + c.overflows;
    // With nothing counted, ran stays false and the figures stay 0.
    if (total == 0)
        return c;
    c.ran = true;
    auto at_rank = [&](double p) {
        // Nearest rank: with 900 samples at 3 us, 95 at 10 us and 5 overflows, p50 is rank 500, so
        // 3, and p99 is rank 990, so 10.
        const long rank = static_cast<long>(std::ceil(p / 100.0 * static_cast<double>(total)));
        long seen = 0;
        for (std::size_t us = 0; us < counts.size(); ++us) {
            seen += counts[us];
            if (seen >= rank)
                return static_cast<double>(us);
        }
        return static_cast<double>(histogram_us);  // among the overflows
    };
    c.p50_us = at_rank(50);
    c.p99_us = at_rank(99);
    return c;
}

std::vector<std::string> cyclictest_argv(int seconds, int priority, int cpu)
{
    // The 5000 after -h has to match the bucket count CyclictestRun::finish gives the parser.
    std::vector<std::string> argv = {cyclictest_path, "-q", "--laptop", "-D", std::to_string(seconds), "-i",
                                     "1000",          "-h", "5000"};
    if (priority > 0)
        argv.insert(argv.end(), {"-p", std::to_string(priority), "-m"});
    if (cpu >= 0)
        argv.insert(argv.end(), {"-a", std::to_string(cpu)});
    return argv;
}

std::string cyclictest_shown(int seconds, int priority, int cpu)
{
    std::string shown;
    // The first argument, the full path, is shown as the bare name.
    for (const std::string& a : cyclictest_argv(seconds, priority, cpu))
        shown += (shown.empty() ? "cyclictest" : " " + a);
    return shown;
}

int usage(const char* program, const char* options)
{
    std::fprintf(stderr, "usage: %s ", program);
    for (const char* c = options; *c != '\0'; ++c) {
        std::fputc(*c, stderr);
        // Seven spaces match the width of "usage: "; a final newline gets no indent after it.
        if (*c == '\n' && c[1] != '\0')
            std::fputs("       ", stderr);
    }
    return 2;
}

int priority_argument(const char* text)
{
    // Text that is not a number reads as 0 and is clamped like any other value.
    return std::clamp(std::atoi(text), lampcore::realtime_lowest_priority, lampcore::realtime_highest_priority);
}

int run_reporting_errors(const char* name, int (*body)(const void*), const void* settings)
{
    try {
        return body(settings);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", name, e.what());
        return 1;
    }
}

std::string machine_line()
{
    utsname u{};
    uname(&u);
    double load[3] = {0, 0, 0};
    getloadavg(load, 3);
    char buf[256];
    std::snprintf(buf, sizeof buf, "%s %s, %u CPUs, load %.2f %.2f %.2f", u.sysname, u.release,
                  std::thread::hardware_concurrency(), load[0], load[1], load[2]);
    return buf;
}

std::filesystem::path scratch_directory()
{
    // With an error code, a failed lookup counts as no directory instead of throwing.
    std::error_code ignored;
    if (std::filesystem::is_directory("/dev/shm", ignored) && access("/dev/shm", W_OK) == 0)
        return "/dev/shm";
    return std::filesystem::temp_directory_path();
}

}  // namespace bench
