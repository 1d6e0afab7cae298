// funkelwerk_bench: the timing and cost of the real funkelwerk_a on this
// machine, in one run, printed as figures (it never fails on a slow
// machine):
// - the step timing of chase_up at 1 ms steps (interval reply 0.6 at the
//   default 600000 counts a second), read from the monotonic times of the
//   lamp trace: the error of every step against its ideal length, how late
//   every step starts against its ideal time, and the drift of the run;
// - the wake-up latency cyclictest measures meanwhile on the same machine;
// - the CPU time the kernel charged the program per second of pattern,
//   against the same steps paced by a counting busy loop;
// - the time from start to the first prompt, on pipes and on a terminal;
// - the peak memory.
//   funkelwerk_bench [--program PATH] [--steps N] [--startups N] [--no-cyclictest]
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "process.h"
#include "step_timing.h"

namespace bench {
namespace {

using namespace std::chrono_literals;

struct Settings {
    std::string program = FUNKELWERK_A;
    int steps = 8000;
    int startups = 20;
    bool cyclictest = true;
};

const std::string interval_prompt_text = "Abstand";

// ---- start-up

struct Startup {
    std::vector<double> ms;
    long max_rss_kib = 0;
};

// Starts the program again and again and times it to its first prompt.
Startup measure_startup(const Settings& s, bool on_terminal)
{
    Startup r;
    for (int i = 0; i < s.startups; ++i) try {
        const std::int64_t t0 = now_ns();
        Process p({s.program}, on_terminal);
        const bool shown = p.wait_for(interval_prompt_text, 5s);
        const std::int64_t t1 = now_ns();
        kill(p.pid(), SIGTERM);
        p.drain();
        rusage usage{};
        p.wait_exit(usage);
        if (shown)
            r.ms.push_back(static_cast<double>(t1 - t0) / 1e6);
        r.max_rss_kib = std::max(r.max_rss_kib, usage.ru_maxrss);
    } catch (const std::exception& e) {
        // No pseudo-terminal here, say: the figure is left out.
        std::fprintf(stderr, "start-up on %s: %s\n", on_terminal ? "a terminal" : "pipes", e.what());
        break;
    }
    return r;
}

// ---- cyclictest

struct Cyclictest {
    bool ran = false;
    std::string command;
    long samples = 0;
    long overflows = 0;
    double p50_us = 0, p99_us = 0, max_us = 0;
    double cpu_per_s = 0;  // its own CPU time per second: what sleeping 1000 times a second costs here
};

// Reads the histogram of cyclictest -h: one line "LATENCY COUNT" per
// microsecond, then the overflows beyond it.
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
        if (line.empty() || line[0] == '#')
            continue;
        long us = -1, n = 0;
        if (std::sscanf(line.c_str(), "%ld %ld", &us, &n) == 2 && us >= 0 && us < histogram_us) {
            counts[static_cast<std::size_t>(us)] += n;
            c.samples += n;
        }
    }
    const long total = c.samples + c.overflows;
    if (total == 0)
        return c;
    c.ran = true;
    auto at_rank = [&](double p) {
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

// ---- the program's pattern

struct PatternRun {
    bool ok = false;
    std::string problem;
    StepTiming timing;
    double pattern_s = 0;
    double cpu_per_s = -1;  // CPU seconds per second of pattern
    double whole_run_cpu_s = 0;
    double whole_run_s = 0;
    long max_rss_kib = 0;   // wait4's maxrss
    long peak_rss_kib = 0;  // VmHWM
    double startup_ms = 0;
    std::int64_t cyclictest_start_ns = 0;
};

// Runs funkelwerk_a: interval 0.6, no intro, chase_up ("q") for the steps,
// then "b" and the end of input, which ends the farewell pause.
PatternRun run_pattern(const Settings& s, const std::filesystem::path& dir, std::optional<Process>& cyclictest,
                       const std::vector<std::string>& cyclictest_argv)
{
    PatternRun r;
    const std::string trace = (dir / "pattern.trace").string();
    const std::int64_t t_start = now_ns();
    Process p({s.program, "--lamps", "trace:" + trace});
    if (!p.wait_for(interval_prompt_text, 5s)) {
        r.problem = "no interval prompt";
        return r;
    }
    r.startup_ms = static_cast<double>(now_ns() - t_start) / 1e6;
    p.send("0.6\n");
    p.wait_for("Intro", 5s);
    p.send("n\n");
    if (!p.wait_for("Beenden", 5s)) {
        r.problem = "no menu";
        return r;
    }
    if (!cyclictest_argv.empty()) {
        r.cyclictest_start_ns = now_ns();
        cyclictest.emplace(cyclictest_argv);
    }

    const std::int64_t cpu0 = scheduled_ns(p.pid());
    const std::int64_t t0 = now_ns();
    p.send("q");
    // chase_up: 8 steps and a dark write a cycle; a little more than asked.
    std::this_thread::sleep_for(std::chrono::milliseconds(s.steps + 20));
    const std::int64_t cpu1 = scheduled_ns(p.pid());
    const std::int64_t t1 = now_ns();
    p.send("b");
    p.wait_for("IRBA", 10s);
    // In the farewell pause: the peak of the whole run, from the program alone.
    r.peak_rss_kib = peak_rss_kib(p.pid());
    p.close_input();
    p.drain();
    rusage usage{};
    const int status = p.wait_exit(usage);
    r.whole_run_s = static_cast<double>(now_ns() - t_start) / 1e9;
    r.whole_run_cpu_s = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                        static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    r.max_rss_kib = usage.ru_maxrss;
    r.pattern_s = static_cast<double>(t1 - t0) / 1e9;
    if (cpu0 >= 0 && cpu1 >= 0)
        r.cpu_per_s = static_cast<double>(cpu1 - cpu0) / static_cast<double>(t1 - t0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        r.problem = "the program did not end with exit code 0";
        return r;
    }
    r.timing = step_timing(read_trace(trace), 600000.0);
    r.ok = r.timing.steps > 0;
    if (!r.ok)
        r.problem = "no steps in the trace";
    return r;
}

// ---- the same steps paced by a counting busy loop

struct BusyRun {
    StepTiming timing;
    double cpu_per_s = 0;
    double counts_per_ms = 0;
};

// The counting loop of step_delay: a single-precision counter from 0 until
// it equals the target.
void count_to(float target)
{
    volatile float c = 0;
    do {
        c = c + 1.0f;
    } while (c != target);
}

// In a child process: calibrates the loop to 1 ms, then runs the steps of
// chase_up with it, writing the same trace lines as the program; reports
// its CPU time per second of stepping through the pipe.
BusyRun run_busy_loop(const Settings& s, const std::filesystem::path& dir)
{
    BusyRun r;
    const std::string trace = (dir / "busy.trace").string();
    int fds[2];
    if (pipe(fds) != 0)
        return r;
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        // Calibration: the time of a million passes.
        float probe = 1'000'000;
        std::int64_t t = now_ns();
        count_to(probe);
        std::int64_t took = now_ns() - t;
        const double per_ms = static_cast<double>(probe) / (static_cast<double>(took) / 1e6);
        const float target = static_cast<float>(std::max(1.0, std::round(per_ms)));

        std::FILE* f = std::fopen(trace.c_str(), "w");
        if (!f)
            _exit(1);
        std::setvbuf(f, nullptr, _IOFBF, 1 << 16);
        const std::uint8_t bytes[8] = {1, 2, 4, 8, 16, 32, 64, 128};
        rusage u0{}, u1{};
        getrusage(RUSAGE_SELF, &u0);
        const std::int64_t start = now_ns();
        long double counts = 0;
        for (int step = 0; step < s.steps; ++step) {
            std::fprintf(f, "%.0Lf %lld %u\n", counts, static_cast<long long>(now_ns() - start), bytes[step % 8]);
            count_to(target);
            counts += 600;
            if (step % 8 == 7)
                std::fflush(f);
        }
        std::fprintf(f, "%.0Lf %lld 0\n", counts, static_cast<long long>(now_ns() - start));
        const std::int64_t end = now_ns();
        getrusage(RUSAGE_SELF, &u1);
        std::fclose(f);
        auto seconds = [](const rusage& u) {
            return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
                   static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
        };
        const double report[2] = {(seconds(u1) - seconds(u0)) / (static_cast<double>(end - start) / 1e9), per_ms};
        [[maybe_unused]] ssize_t n = write(fds[1], report, sizeof report);
        _exit(0);
    }
    close(fds[1]);
    double report[2] = {0, 0};
    [[maybe_unused]] ssize_t n = read(fds[0], report, sizeof report);
    close(fds[0]);
    waitpid(pid, nullptr, 0);
    r.cpu_per_s = report[0];
    r.counts_per_ms = report[1];
    r.timing = step_timing(read_trace(trace), 600000.0);
    return r;
}

// ---- output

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

const char* verdict(bool met) { return met ? "met" : "NOT met"; }

void print_timing(const char* name, const StepTiming& t)
{
    std::printf("  %s: %ld steps of %.3f ms\n", name, t.steps, t.ideal_step_ns / 1e6);
    std::printf("    step error   |actual - ideal|: p50 %8.1f us  p99 %8.1f us  max %9.1f us\n", t.error_p50_us,
                t.error_p99_us, t.error_max_us);
    std::printf("    start lateness against ideal: p50 %8.1f us  p99 %8.1f us  max %9.1f us\n", t.late_p50_us,
                t.late_p99_us, t.late_max_us);
    std::printf("    drift of the run: %+.1f us in %.3f s = %+.5f %%\n", t.drift_ns / 1e3, t.ideal_total_ns / 1e9,
                t.drift_fraction * 100);
}

int run(const Settings& s)
{
    std::printf("funkelwerk_bench: %s\n", s.program.c_str());
    std::printf("machine: %s\n\n", machine_line().c_str());

    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("funkelwerk-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);

    std::vector<std::string> cyclictest_argv;
    const std::string cyclictest_seconds = std::to_string((s.steps + 999) / 1000);
    if (s.cyclictest && access("/usr/bin/cyclictest", X_OK) == 0)
        cyclictest_argv = {"/usr/bin/cyclictest", "-q", "-D", cyclictest_seconds, "-i", "1000", "-h", "5000"};

    std::optional<Process> cyclictest;
    const PatternRun pattern = run_pattern(s, dir, cyclictest, cyclictest_argv);
    const std::int64_t ct_start = pattern.cyclictest_start_ns;
    Cyclictest ct;
    if (cyclictest) {
        cyclictest->wait_for("# Histogram Overflow at", 30s);
        cyclictest->drain();
        rusage u{};
        const std::int64_t ct_end = now_ns();
        cyclictest->wait_exit(u);
        ct = parse_cyclictest(cyclictest->output(), 5000);
        const double ct_cpu = static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
                              static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
        ct.cpu_per_s = ct_cpu / (static_cast<double>(ct_end - ct_start) / 1e9);
        for (const auto& a : cyclictest_argv)
            ct.command += (ct.command.empty() ? "" : " ") + std::string(a == "/usr/bin/cyclictest" ? "cyclictest" : a);
    }
    const BusyRun busy = run_busy_loop(s, dir);
    const Startup pipes = measure_startup(s, false);
    const Startup terminal = measure_startup(s, true);
    std::filesystem::remove_all(dir);

    if (!pattern.ok) {
        std::printf("pattern run failed: %s\n", pattern.problem.c_str());
        return 0;
    }
    std::printf("step timing, chase_up at 1 ms steps (interval 0.6), from the lamp trace:\n");
    print_timing("funkelwerk_a", pattern.timing);
    print_timing("counting busy loop", busy.timing);
    std::printf("    (busy loop calibrated to %.0f passes a millisecond)\n\n", busy.counts_per_ms);

    if (ct.ran)
        std::printf("cyclictest meanwhile (%s):\n  %ld wake-ups: p50 %.0f us  p99 %.0f us  max %.0f us  "
                    "(%ld beyond 5000 us)\n\n",
                    ct.command.c_str(), ct.samples + ct.overflows, ct.p50_us, ct.p99_us, ct.max_us, ct.overflows);
    else
        std::printf("cyclictest: not run (Debian's rt-tests installs it)\n\n");

    std::printf("CPU time charged by the kernel per second of pattern:\n");
    if (pattern.cpu_per_s >= 0)
        std::printf("  funkelwerk_a        %7.3f %% of one core (/proc/PID/schedstat over %.2f s)\n",
                    pattern.cpu_per_s * 100, pattern.pattern_s);
    std::printf("  counting busy loop  %7.3f %% of one core (getrusage)\n", busy.cpu_per_s * 100);
    if (ct.ran)
        std::printf("  cyclictest          %7.3f %% of one core (wait4): one sleep a millisecond, nothing else\n",
                    ct.cpu_per_s * 100);
    std::printf("  whole run of funkelwerk_a: %.3f s CPU in %.2f s (wait4)\n\n", pattern.whole_run_cpu_s,
                pattern.whole_run_s);

    std::printf("start-up to the first prompt:\n");
    std::printf("  pipes:    p50 %6.2f ms  max %6.2f ms  (%zu starts)\n", percentile(pipes.ms, 50),
                percentile(pipes.ms, 100), pipes.ms.size());
    std::printf("  terminal: p50 %6.2f ms  max %6.2f ms  (%zu starts)\n\n", percentile(terminal.ms, 50),
                percentile(terminal.ms, 100), terminal.ms.size());

    std::printf("peak memory: %ld KiB in the pattern run (VmHWM; wait4's maxrss %ld KiB), maxrss %ld KiB on a "
                "terminal\n\n",
                pattern.peak_rss_kib, pattern.max_rss_kib, terminal.max_rss_kib);

    std::printf("targets:\n");
    if (ct.ran)
        std::printf("  step error p99 %.1f us vs cyclictest p99 %.0f us: ratio %.2f, %s\n",
                    pattern.timing.error_p99_us, ct.p99_us, pattern.timing.error_p99_us / std::max(1.0, ct.p99_us),
                    verdict(pattern.timing.error_p99_us <= ct.p99_us));
    std::printf("  drift %.5f %% (target under 0.01 %%): %s\n", std::fabs(pattern.timing.drift_fraction) * 100,
                verdict(std::fabs(pattern.timing.drift_fraction) < 1e-4));
    std::printf("  CPU %.3f %% of one core (target under 2 %%): %s; the busy loop takes %.0f times as much\n",
                pattern.cpu_per_s * 100, verdict(pattern.cpu_per_s < 0.02),
                busy.cpu_per_s / std::max(1e-9, pattern.cpu_per_s));
    std::printf("  start-up p50 %.2f ms on pipes, %.2f ms on a terminal (target under 20 ms): %s\n",
                percentile(pipes.ms, 50), percentile(terminal.ms, 50),
                verdict(percentile(pipes.ms, 50) < 20 && percentile(terminal.ms, 50) < 20));
    return 0;
}

}  // namespace
}  // namespace bench

int main(int argc, char** argv)
{
    bench::Settings s;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--program" && i + 1 < argc)
            s.program = argv[++i];
        else if (a == "--steps" && i + 1 < argc)
            s.steps = std::max(3000, std::atoi(argv[++i]));
        else if (a == "--startups" && i + 1 < argc)
            s.startups = std::max(1, std::atoi(argv[++i]));
        else if (a == "--no-cyclictest")
            s.cyclictest = false;
        else {
            std::fprintf(stderr, "usage: %s [--program PATH] [--steps N>=3000] [--startups N] [--no-cyclictest]\n",
                         argv[0]);
            return 2;
        }
    }
    try {
        return bench::run(s);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "funkelwerk_bench: %s\n", e.what());
        return 1;
    }
}
