// SPDX-License-Identifier: MIT
// funkelwerk_lateness_bench: how late the steps of the real funkelwerk_a
// start against t0 + k * interval, like for like with what this machine
// allows.  Each run starts three at once, under the same load and at the
// same priority, each measured against its own deadlines:
// - funkelwerk_a running chase_up at 1 ms steps (its lamp trace gives the
//   step starts; t0 is the first);
// - cyclictest at 1 ms;
// - funkelwerk_bare_sleeper, which does nothing but sleep to absolute
//   deadlines at 1 ms (SCHED_FIFO and mlockall at a priority): the
//   machine's own limit.
// Over several runs it prints the ratios of the p99 lateness (min, median,
// max), the drift as the slope of the lateness over the run, and the CPU of
// the program against the bare sleeper's over the same window.  It prints
// figures and verdicts and never fails on a slow machine.
// With --pin A,B,C the program's step thread (--cpu A), the bare sleeper
// and cyclictest's thread (-a C) each run on a CPU of their own.
//   funkelwerk_lateness_bench [--runs N] [--steps N] [--load] [--priority N | --normal]
//                             [--pin A,B,C] [--program PATH] [--trace-dir DIR]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "load.h"
#include "machine/realtime.h"
#include "pattern_run.h"

namespace bench {
namespace {

struct Settings {
    std::string program = FUNKELWERK_A;
    int runs = 5;
    int steps = 8000;
    bool load = false;
    int priority = lampcore::realtime_default_priority;  // 0: all at normal priority
    std::string trace_dir;
    int pin[3] = {-1, -1, -1};  // CPUs of the program, the bare sleeper, cyclictest
};

constexpr std::int64_t interval_ns = 1'000'000;

struct SleeperRun {
    bool ok = false;
    std::string problem;
    Lateness late;
    double cpu_per_s = -1;
};

// One round: the three side by side.
struct Round {
    PatternRun program;
    Cyclictest cyclictest;
    SleeperRun sleeper;
    int load_processes = 0;
};

// The bare sleeper: steps and a margin, so that it still sleeps when the
// window of the measurement closes.
class Sleeper {
public:
    Sleeper(int steps, int priority, int cpu) : p_(sleeper_argv(steps, priority, cpu)), steps_(steps)
    {
        ready_ = p_.wait_for("ready\n", 5s);
    }
    bool ready() const { return ready_; }
    static std::vector<std::string> sleeper_argv(int steps, int priority, int cpu)
    {
        std::vector<std::string> argv{FUNKELWERK_BARE_SLEEPER, std::to_string(steps + 2000),
                                      std::to_string(interval_ns), std::to_string(priority)};
        if (cpu >= 0)
            argv.push_back(std::to_string(cpu));
        return argv;
    }
    void start()
    {
        cpu0_ = scheduled_ns(p_.pid());
        t0_ = now_ns();
        p_.send("g");
    }
    void window_closed()
    {
        cpu1_ = scheduled_ns(p_.pid());
        t1_ = now_ns();
    }
    SleeperRun finish()
    {
        SleeperRun r;
        if (!ready_) {
            r.problem = "did not start (no right to SCHED_FIFO or mlockall?)";
            return r;
        }
        const bool ended = p_.wait_for("end\n", 60s);
        rusage usage{};
        p_.wait_exit(usage);
        if (!ended) {
            r.problem = "no figures";
            return r;
        }
        std::istringstream in(p_.output().substr(p_.output().find("late\n") + 5));
        std::vector<double> deadlines, late_us;
        for (long long ns; deadlines.size() < static_cast<std::size_t>(steps_) && in >> ns;) {
            deadlines.push_back(static_cast<double>(deadlines.size() + 1) * static_cast<double>(interval_ns));
            late_us.push_back(static_cast<double>(ns) / 1e3);
        }
        r.late = lateness_of(deadlines, late_us);
        if (cpu0_ >= 0 && cpu1_ >= 0)
            r.cpu_per_s = static_cast<double>(cpu1_ - cpu0_) / static_cast<double>(t1_ - t0_);
        r.ok = r.late.count > 0;
        return r;
    }

private:
    Process p_;
    int steps_;
    bool ready_ = false;
    std::int64_t cpu0_ = -1, cpu1_ = -1, t0_ = 0, t1_ = 0;
};

Round run_round(const Settings& s, const std::filesystem::path& dir, int number)
{
    Round round;
    std::vector<std::string> args;
    if (s.priority > 0)
        args.push_back("--realtime=" + std::to_string(s.priority));
    if (s.pin[0] >= 0)
        args.insert(args.end(), {"--cpu", std::to_string(s.pin[0])});
    PatternProgram program(s.program, dir, "run" + std::to_string(number), args);
    program.to_menu();
    Sleeper sleeper(s.steps, s.priority, s.pin[1]);
    const int seconds = (s.steps + 999) / 1000;
    std::optional<CyclictestRun> ct;
    if (access(cyclictest_path, X_OK) == 0)
        ct.emplace(cyclictest_argv(seconds, s.priority, s.pin[2]), cyclictest_shown(seconds, s.priority, s.pin[2]));
    {
        std::optional<BusyLoad> load;
        if (s.load) {
            load.emplace(usable_cpus(), std::chrono::seconds(s.steps / 1000 + 60));
            round.load_processes = load->count();
            std::this_thread::sleep_for(500ms);  // the load spreads over the cores
        }
        if (ct)
            ct->start();
        if (program.ready())
            program.start_pattern();
        if (sleeper.ready())
            sleeper.start();
        std::this_thread::sleep_for(std::chrono::milliseconds(s.steps + 20));
        program.pattern_done();
        sleeper.window_closed();
        if (ct)
            round.cyclictest = ct->finish();
    }
    round.program = program.finish(s.steps);
    round.sleeper = sleeper.finish();
    return round;
}

}  // namespace

// "A,B,C": three CPU numbers.
bool three_cpus(const char* text, int (&cpus)[3])
{
    return std::sscanf(text, "%d,%d,%d", &cpus[0], &cpus[1], &cpus[2]) == 3 && cpus[0] >= 0 && cpus[1] >= 0 &&
           cpus[2] >= 0;
}

namespace {

double median(std::vector<double> v) { return percentile(std::move(v), 50); }

void print_spread(const char* what, const std::vector<double>& v, const char* unit = "")
{
    if (v.empty()) {
        std::printf("  %-44s no figures\n", what);
        return;
    }
    std::printf("  %-44s min %7.2f%s  median %7.2f%s  max %7.2f%s  (%zu runs)\n", what, percentile(v, 0), unit,
                median(v), unit, percentile(v, 100), unit, v.size());
}

const char* verdict(bool met) { return met ? "met" : "NOT met"; }

int run(const Settings& s)
{
    std::printf("funkelwerk_lateness_bench: %s\n", s.program.c_str());
    std::printf("machine: %s\n", machine_line().c_str());
    const std::string priority = s.priority > 0 ? "SCHED_FIFO " + std::to_string(s.priority) + ", memory locked"
                                                : std::string("normal priority");
    std::printf("%d runs of %d steps at 1 ms, all three at %s, %s\n", s.runs, s.steps, priority.c_str(),
                s.load ? "under a load of one busy process per core" : "with no load of the benchmark's own");
    if (s.pin[0] >= 0)
        std::printf("each on a CPU of its own: the program's step thread on %d, the bare sleeper on %d, "
                    "cyclictest on %d\n",
                    s.pin[0], s.pin[1], s.pin[2]);
    std::printf("\n");

    const std::filesystem::path dir = (s.trace_dir.empty() ? scratch_directory() : std::filesystem::path(s.trace_dir)) /
                                      ("funkelwerk-lateness-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);

    std::vector<double> to_sleeper, to_cyclictest, sleeper_to_cyclictest, program_slope, sleeper_slope, cpu_extra;
    std::printf("start lateness in us, p50 / p99 / max; drift as the slope of the lateness; CPU of a core\n");
    std::printf("run  funkelwerk_a               bare sleeper               cyclictest           "
                "p99 ratios: to sleeper, to cyclictest  drift program / sleeper  CPU program / sleeper\n");
    for (int i = 1; i <= s.runs; ++i) {
        const Round r = run_round(s, dir, i);
        const StepTiming& t = r.program.timing;
        if (!r.program.ok || !r.sleeper.ok) {
            std::printf(
                "%3d  %s\n", i,
                (!r.program.ok ? "program: " + r.program.problem : "bare sleeper: " + r.sleeper.problem).c_str());
            continue;
        }
        const Lateness& b = r.sleeper.late;
        const Cyclictest& c = r.cyclictest;
        const double rs = t.late_p99_us / std::max(1.0, b.p99_us);
        to_sleeper.push_back(rs);
        program_slope.push_back(t.drift_slope);
        sleeper_slope.push_back(b.slope);
        if (r.program.cpu_per_s >= 0 && r.sleeper.cpu_per_s >= 0)
            cpu_extra.push_back((r.program.cpu_per_s - r.sleeper.cpu_per_s) * 100);
        char ct_text[64] = "not run";
        char ct_ratio[32] = "-";
        if (c.ran) {
            std::snprintf(ct_text, sizeof ct_text, "%5.0f / %5.0f / %6.0f", c.p50_us, c.p99_us, c.max_us);
            const double rc = t.late_p99_us / std::max(1.0, c.p99_us);
            to_cyclictest.push_back(rc);
            sleeper_to_cyclictest.push_back(b.p99_us / std::max(1.0, c.p99_us));
            std::snprintf(ct_ratio, sizeof ct_ratio, "%.2f", rc);
        }
        std::printf("%3d  %6.1f / %6.1f / %7.1f   %6.1f / %6.1f / %7.1f   %-21s %5.2f, %-26s %+.1e / %+.1e  "
                    "%.3f / %.3f %%\n",
                    i, t.late_p50_us, t.late_p99_us, t.late_max_us, b.p50_us, b.p99_us, b.max_us, ct_text, rs, ct_ratio,
                    t.drift_slope, b.slope, r.program.cpu_per_s * 100, r.sleeper.cpu_per_s * 100);
        // chase_up has 8 steps a cycle; lateness_us starts with the second
        // step, so the first step of a cycle is every eighth from index 7.
        std::vector<double> first, others;
        for (std::size_t k = 0; k < t.lateness_us.size(); ++k)
            ((k % 8 == 7) ? first : others).push_back(t.lateness_us[k]);
        std::printf("     the program's p99 at the first step of a cycle %.1f us, at the other steps %.1f us\n",
                    percentile(first, 99), percentile(others, 99));
        std::fflush(stdout);
    }
    std::filesystem::remove_all(dir);

    std::printf("\nover the runs:\n");
    print_spread("p99 of the program / of the bare sleeper", to_sleeper);
    print_spread("p99 of the program / of cyclictest", to_cyclictest);
    print_spread("p99 of the bare sleeper / of cyclictest", sleeper_to_cyclictest);
    print_spread("program CPU - bare sleeper CPU (points)", cpu_extra);

    std::printf("\ntargets:\n");
    if (!to_sleeper.empty()) {
        const double m = median(to_sleeper);
        std::printf("  median p99 ratio to the bare sleeper %.2f (target at most 1.1 with --realtime under full "
                    "load): %s%s\n",
                    m, verdict(m <= 1.1), s.priority > 0 && s.load ? "" : " (not the target's set-up)");
    }
    if (!to_cyclictest.empty()) {
        const double m = median(to_cyclictest);
        std::printf("  median p99 ratio to cyclictest %.2f (target at most 1 at normal priority, no load): %s%s\n", m,
                    verdict(m <= 1.0), s.priority == 0 && !s.load ? "" : " (not the target's set-up)");
    }
    if (!cpu_extra.empty()) {
        const double m = median(cpu_extra);
        std::printf("  CPU above the bare sleeper's, median %.3f points of a core (target at most 0.3): %s\n", m,
                    verdict(m <= 0.3));
    }
    if (!program_slope.empty())
        std::printf("  drift: median slope %+.2e for the program, %+.2e for the bare sleeper (target under 1e-4, "
                    "0.01 %%): %s\n",
                    median(program_slope), median(sleeper_slope), verdict(std::fabs(median(program_slope)) < 1e-4));
    return 0;
}

}  // namespace
}  // namespace bench

int main(int argc, char** argv)
{
    bench::Settings s;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--runs" && i + 1 < argc)
            s.runs = std::max(1, std::atoi(argv[++i]));
        else if (a == "--steps" && i + 1 < argc)
            s.steps = std::max(1000, std::atoi(argv[++i]));
        else if (a == "--load")
            s.load = true;
        else if (a == "--priority" && i + 1 < argc)
            s.priority = bench::priority_argument(argv[++i]);
        else if (a == "--normal")
            s.priority = 0;
        else if (a == "--pin" && i + 1 < argc && bench::three_cpus(argv[i + 1], s.pin))
            ++i;
        else if (a == "--program" && i + 1 < argc)
            s.program = argv[++i];
        else if (a == "--trace-dir" && i + 1 < argc)
            s.trace_dir = argv[++i];
        else
            return bench::usage(argv[0], "[--runs N] [--steps N>=1000] [--load] [--priority N | --normal]\n"
                                         "[--pin A,B,C] [--program PATH] [--trace-dir DIR]\n");
    }
    return bench::run_reporting_errors(
        "funkelwerk_lateness_bench",
        [](const void* settings) { return bench::run(*static_cast<const bench::Settings*>(settings)); }, &s);
}
