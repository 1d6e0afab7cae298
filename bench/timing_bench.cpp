// SPDX-License-Identifier: MIT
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
// The step timing runs the program twice at once, at normal priority and
// with --realtime (unless --no-realtime), beside cyclictest at normal
// priority and at the same real-time priority; with --load, as many busy
// processes as there are cores run meanwhile (started and ended by the
// benchmark, each bounded in time).  The traces go to /dev/shm unless
// --trace-dir says otherwise.
//   funkelwerk_bench [--program PATH] [--steps N] [--startups N] [--no-cyclictest] [--load]
//                    [--priority N] [--no-realtime] [--trace-dir DIR]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "load.h"
#include "machine/realtime.h"
#include "pattern_run.h"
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
    bool load = false;     // as many busy processes as cores during the step timing
    bool realtime = true;  // also the program with --realtime and cyclictest at its priority
    int priority = lampcore::realtime_default_priority;
    std::string trace_dir;  // empty: scratch_directory()
};

// ---- start-up

struct Startup {
    std::vector<double> ms;
    long max_rss_kib = 0;
};

// Starts the program again and again and times it to its first prompt.
Startup measure_startup(const Settings& s, bool on_terminal)
{
    Startup r;
    for (int i = 0; i < s.startups; ++i)
        try {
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

// The step-timing phase: the program at normal priority and (unless left
// out) with --realtime, cyclictest at normal priority and at the same
// real-time priority, all at once and, with --load, under the same load.
struct TimingPhase {
    PatternRun normal, realtime;
    Cyclictest ct_normal, ct_realtime;
    int load_processes = 0;
};

TimingPhase run_timing_phase(const Settings& s, const std::filesystem::path& dir)
{
    TimingPhase phase;
    const std::string rt_arg = "--realtime=" + std::to_string(s.priority);
    PatternProgram normal(s.program, dir, "normal", {});
    std::optional<PatternProgram> realtime;
    if (s.realtime)
        realtime.emplace(s.program, dir, "realtime", std::vector<std::string>{rt_arg});
    normal.to_menu();
    if (realtime)
        realtime->to_menu();

    const int seconds = (s.steps + 999) / 1000;
    std::optional<CyclictestRun> ct_normal, ct_realtime;
    if (s.cyclictest && access(cyclictest_path, X_OK) == 0) {
        ct_normal.emplace(cyclictest_argv(seconds, 0), cyclictest_shown(seconds, 0));
        if (s.realtime)
            ct_realtime.emplace(cyclictest_argv(seconds, s.priority), cyclictest_shown(seconds, s.priority));
    }

    {
        // Bounded: the pattern, cyclictest's end and a margin.
        std::optional<BusyLoad> load;
        if (s.load) {
            load.emplace(usable_cpus(), std::chrono::seconds(s.steps / 1000 + 60));
            phase.load_processes = load->count();
            // Let the load spread over the cores first.
            std::this_thread::sleep_for(500ms);
        }
        for (auto* c : {&ct_normal, &ct_realtime})
            if (*c)
                (*c)->start();
        if (normal.ready())
            normal.start_pattern();
        if (realtime && realtime->ready())
            realtime->start_pattern();
        // chase_up: 8 steps and a dark write a cycle; a little more than asked.
        std::this_thread::sleep_for(std::chrono::milliseconds(s.steps + 20));
        normal.pattern_done();
        if (realtime)
            realtime->pattern_done();
        if (ct_normal)
            phase.ct_normal = ct_normal->finish();
        if (ct_realtime)
            phase.ct_realtime = ct_realtime->finish();
    }
    phase.normal = normal.finish();
    if (realtime)
        phase.realtime = realtime->finish();
    else
        phase.realtime.problem = "left out (--no-realtime)";
    return phase;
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

const char* verdict(bool met) { return met ? "met" : "NOT met"; }

void print_timing(const char* name, const StepTiming& t)
{
    std::printf("  %s: %ld steps of %.3f ms\n", name, t.steps, t.ideal_step_ns / 1e6);
    std::printf("    step error   |actual - ideal|: p50 %8.1f us  p99 %8.1f us  max %9.1f us\n", t.error_p50_us,
                t.error_p99_us, t.error_max_us);
    std::printf("    start lateness against ideal: p50 %8.1f us  p99 %8.1f us  max %9.1f us\n", t.late_p50_us,
                t.late_p99_us, t.late_max_us);
    std::printf("    drift of the run: %+.1f us in %.3f s = %+.5f %%; slope of the lateness %+.5f %%\n",
                t.drift_ns / 1e3, t.ideal_total_ns / 1e9, t.drift_fraction * 100, t.drift_slope * 100);
}

void print_cyclictest(const char* name, const Cyclictest& ct)
{
    if (!ct.ran) {
        std::printf("  %s: not run\n", name);
        return;
    }
    std::printf("  %s (%s):\n    %ld wake-ups: p50 %.0f us  p99 %.0f us  max %.0f us  (%ld beyond 5000 us)\n", name,
                ct.command.c_str(), ct.samples + ct.overflows, ct.p50_us, ct.p99_us, ct.max_us, ct.overflows);
}

// How late the steps of a run start against t0 + k * interval, against
// cyclictest's latency at the same priority: the same measure.  (The step
// error counts one hold-up twice, and cancels the constant wake-up offset.)
void print_lateness_target(const PatternRun& run, const Cyclictest& ct)
{
    if (!run.ok || !ct.ran)
        return;
    std::printf("  %s: start lateness p99 %.1f us vs cyclictest p99 %.0f us at the same priority: ratio %.2f, %s\n",
                run.label.c_str(), run.timing.late_p99_us, ct.p99_us, run.timing.late_p99_us / std::max(1.0, ct.p99_us),
                verdict(run.timing.late_p99_us <= ct.p99_us));
}

// The drift as the slope of the start lateness over the run, not the
// lateness of the last step.
void print_drift_target(const PatternRun& run)
{
    if (!run.ok)
        return;
    std::printf("  %s: drift %.5f %% (slope of the lateness; target under 0.01 %%): %s\n", run.label.c_str(),
                std::fabs(run.timing.drift_slope) * 100, verdict(std::fabs(run.timing.drift_slope) < 1e-4));
}

int run(const Settings& s)
{
    std::printf("funkelwerk_bench: %s\n", s.program.c_str());
    std::printf("machine: %s\n\n", machine_line().c_str());

    const std::filesystem::path dir = (s.trace_dir.empty() ? scratch_directory() : std::filesystem::path(s.trace_dir)) /
                                      ("funkelwerk-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);

    const TimingPhase phase = run_timing_phase(s, dir);
    const BusyRun busy = run_busy_loop(s, dir);
    const Startup pipes = measure_startup(s, false);
    const Startup terminal = measure_startup(s, true);
    std::filesystem::remove_all(dir);

    const PatternRun& normal = phase.normal;
    const PatternRun& realtime = phase.realtime;
    if (!normal.ok) {
        std::printf("pattern run failed: %s\n", normal.problem.c_str());
        return 0;
    }
    std::printf("step timing, chase_up at 1 ms steps (interval 0.6), from the lamp trace, %s:\n",
                phase.load_processes > 0
                    ? ("under a load of " + std::to_string(phase.load_processes) + " busy processes").c_str()
                    : "with no load of the benchmark's own");
    print_timing(normal.label.c_str(), normal.timing);
    if (realtime.ok)
        print_timing(realtime.label.c_str(), realtime.timing);
    else
        std::printf("  funkelwerk_a --realtime=%d: %s\n", s.priority, realtime.problem.c_str());
    std::printf("  and afterwards, with no load of the benchmark's own:\n");
    print_timing("counting busy loop", busy.timing);
    std::printf("    (busy loop calibrated to %.0f passes a millisecond)\n\n", busy.counts_per_ms);

    std::printf("cyclictest meanwhile, the same load:\n");
    if (!s.cyclictest || access(cyclictest_path, X_OK) != 0)
        std::printf("  not run (Debian's rt-tests installs it)\n");
    print_cyclictest("normal priority", phase.ct_normal);
    if (s.realtime)
        print_cyclictest(("SCHED_FIFO " + std::to_string(s.priority)).c_str(), phase.ct_realtime);
    std::printf("\n");

    std::printf("CPU time charged by the kernel per second of pattern:\n");
    for (const PatternRun* r : {&normal, &realtime})
        if (r->ok && r->cpu_per_s >= 0)
            std::printf("  %-28s %7.3f %% of one core (/proc/PID/schedstat over %.2f s)\n", r->label.c_str(),
                        r->cpu_per_s * 100, r->pattern_s);
    std::printf("  %-28s %7.3f %% of one core (getrusage)\n", "counting busy loop", busy.cpu_per_s * 100);
    if (phase.ct_normal.ran)
        std::printf("  %-28s %7.3f %% of one core (wait4): one sleep a millisecond, nothing else\n", "cyclictest",
                    phase.ct_normal.cpu_per_s * 100);
    std::printf("  whole run of funkelwerk_a: %.3f s CPU in %.2f s (wait4)\n\n", normal.whole_run_cpu_s,
                normal.whole_run_s);

    std::printf("start-up to the first prompt:\n");
    std::printf("  pipes:    p50 %6.2f ms  max %6.2f ms  (%zu starts)\n", percentile(pipes.ms, 50),
                percentile(pipes.ms, 100), pipes.ms.size());
    std::printf("  terminal: p50 %6.2f ms  max %6.2f ms  (%zu starts)\n\n", percentile(terminal.ms, 50),
                percentile(terminal.ms, 100), terminal.ms.size());

    std::printf("peak memory: %ld KiB in the pattern run (VmHWM; wait4's maxrss %ld KiB), maxrss %ld KiB on a "
                "terminal",
                normal.peak_rss_kib, normal.max_rss_kib, terminal.max_rss_kib);
    if (realtime.ok)
        std::printf("; %ld KiB with --realtime (all of it locked)", realtime.peak_rss_kib);
    std::printf("\n\n");

    std::printf("targets:\n");
    print_lateness_target(normal, phase.ct_normal);
    print_lateness_target(realtime, phase.ct_realtime);
    print_drift_target(normal);
    print_drift_target(realtime);
    std::printf("  CPU %.3f %% of one core (target under 2 %%): %s; the busy loop takes %.0f times as much\n",
                normal.cpu_per_s * 100, verdict(normal.cpu_per_s < 0.02),
                busy.cpu_per_s / std::max(1e-9, normal.cpu_per_s));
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
        else if (a == "--load")
            s.load = true;
        else if (a == "--priority" && i + 1 < argc)
            s.priority = bench::priority_argument(argv[++i]);
        else if (a == "--no-realtime")
            s.realtime = false;
        else if (a == "--trace-dir" && i + 1 < argc)
            s.trace_dir = argv[++i];
        else
            return bench::usage(argv[0],
                                "[--program PATH] [--steps N>=3000] [--startups N] [--no-cyclictest] [--load]\n"
                                "[--priority N] [--no-realtime] [--trace-dir DIR]\n");
    }
    return bench::run_reporting_errors(
        "funkelwerk_bench",
        [](const void* settings) { return bench::run(*static_cast<const bench::Settings*>(settings)); }, &s);
}
