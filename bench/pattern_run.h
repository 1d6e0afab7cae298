// SPDX-License-Identifier: MIT
// What the timing benchmarks run and read: funkelwerk_a running chase_up at
// 1 ms steps with a lamp trace, cyclictest beside it, and the machine they
// run on.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <vector>

#include "process.h"
#include "step_timing.h"

namespace bench {

using namespace std::chrono_literals;

inline const std::string interval_prompt_text = "Abstand";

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
Cyclictest parse_cyclictest(const std::string& text, int histogram_us);

struct PatternRun {
    std::string label;  // "funkelwerk_a", "funkelwerk_a --realtime=40"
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
};

// One funkelwerk_a under measurement: interval 0.6, no intro, chase_up
// ("q") for the steps, then "b" and the end of input, which ends the
// farewell pause.
class PatternProgram {
public:
    PatternProgram(const std::string& program, const std::filesystem::path& dir, const std::string& name,
                   const std::vector<std::string>& extra_args)
        : trace_((dir / (name + ".trace")).string())
    {
        r_.label = "funkelwerk_a";
        std::vector<std::string> argv{program, "--lamps", "trace:" + trace_};
        for (const std::string& a : extra_args) {
            argv.push_back(a);
            r_.label += " " + a;
        }
        t_start_ = now_ns();
        p_.emplace(argv);
    }

    // Brings it to the menu; false (with the problem noted) when it does not get there.
    bool to_menu()
    {
        if (!p_->wait_for(interval_prompt_text, 5s)) {
            r_.problem = "no interval prompt (exit code 2: no right to real-time scheduling?)";
            return false;
        }
        r_.startup_ms = static_cast<double>(now_ns() - t_start_) / 1e6;
        p_->send("0.6\n");
        p_->wait_for("Intro", 5s);
        p_->send("n\n");
        if (!p_->wait_for("Beenden", 5s)) {
            r_.problem = "no menu";
            return false;
        }
        ready_ = true;
        return true;
    }

    bool ready() const { return ready_; }

    void start_pattern()
    {
        cpu0_ = scheduled_ns(p_->pid());
        t0_ = now_ns();
        p_->send("q");
    }

    void pattern_done()
    {
        cpu1_ = scheduled_ns(p_->pid());
        t1_ = now_ns();
    }

    // Ends the run and reads its trace: all of it, or the first steps.
    PatternRun finish(long steps = 0)
    {
        if (!ready_) {
            if (r_.problem.empty())
                r_.problem = "not run";
            return r_;
        }
        p_->send("b");
        p_->wait_for("IRBA", 10s);
        // In the farewell pause: the peak of the whole run, from the program alone.
        r_.peak_rss_kib = peak_rss_kib(p_->pid());
        p_->close_input();
        p_->drain();
        rusage usage{};
        const int exit_code = p_->wait_exit(usage);
        r_.whole_run_s = static_cast<double>(now_ns() - t_start_) / 1e9;
        r_.whole_run_cpu_s = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                             static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
        r_.max_rss_kib = usage.ru_maxrss;
        r_.pattern_s = static_cast<double>(t1_ - t0_) / 1e9;
        if (cpu0_ >= 0 && cpu1_ >= 0)
            r_.cpu_per_s = static_cast<double>(cpu1_ - cpu0_) / static_cast<double>(t1_ - t0_);
        if (exit_code != 0) {
            r_.problem = "the program did not end with exit code 0";
            return r_;
        }
        std::vector<TraceWrite> writes = read_trace(trace_);
        // 600 counts a step; the end of the last step counted is kept.
        if (steps > 0 && !writes.empty()) {
            const long double last = writes.front().counts + 600.0L * static_cast<long double>(steps);
            std::erase_if(writes, [&](const TraceWrite& w) { return w.counts > last; });
        }
        r_.timing = step_timing(writes, 600000.0);
        r_.ok = r_.timing.steps > 0;
        if (!r_.ok)
            r_.problem = "no steps in the trace";
        return r_;
    }

private:
    std::string trace_;
    std::optional<Process> p_;
    PatternRun r_;
    bool ready_ = false;
    std::int64_t t_start_ = 0, t0_ = 0, t1_ = 0, cpu0_ = -1, cpu1_ = -1;
};

// cyclictest beside the programs: its command, and what it measured.
class CyclictestRun {
public:
    CyclictestRun(const std::vector<std::string>& argv, std::string label) : argv_(argv), label_(std::move(label)) {}

    void start()
    {
        start_ns_ = now_ns();
        p_.emplace(argv_);
    }

    // Waits for its histogram and reads it.
    Cyclictest finish()
    {
        Cyclictest ct;
        if (!p_)
            return ct;
        p_->wait_for("# Histogram Overflow at", 30s);
        p_->drain();
        rusage u{};
        const std::int64_t end = now_ns();
        p_->wait_exit(u);
        ct = parse_cyclictest(p_->output(), 5000);
        const double cpu = static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
                           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
        ct.cpu_per_s = cpu / (static_cast<double>(end - start_ns_) / 1e9);
        ct.command = label_;
        return ct;
    }

private:
    std::vector<std::string> argv_;
    std::string label_;
    std::optional<Process> p_;
    std::int64_t start_ns_ = 0;
};

// cyclictest's command line for seconds of 1 ms wake-ups into a 5000 us
// histogram; at a real-time priority with its memory locked when priority
// is above 0.  --laptop: it leaves /dev/cpu_dma_latency alone, so it wakes
// up under the same power management as the program.
// cpu: its thread on that CPU (-a); -1: where cyclictest puts it.
std::vector<std::string> cyclictest_argv(int seconds, int priority, int cpu = -1);
// The same, as it is shown with the figures.
std::string cyclictest_shown(int seconds, int priority, int cpu = -1);
inline const char* const cyclictest_path = "/usr/bin/cyclictest";

// Prints "usage: PROGRAM " and the options (lines after the first get the
// indent) on standard error; returns the exit code 2.
int usage(const char* program, const char* options);

// A --priority argument, held to what --realtime takes.
int priority_argument(const char* text);

// Runs a benchmark's body; an exception ends it with its message and exit
// code 1.
int run_reporting_errors(const char* name, int (*body)(const void*), const void* settings);

// The kernel, the CPUs and the load average.
std::string machine_line();

// Where the traces go: a file system in memory when there is one, so that
// a busy disk (the load of other work) does not hold up the lamp writes
// under measurement any more than a real lamp output would.
std::filesystem::path scratch_directory();

}  // namespace bench
