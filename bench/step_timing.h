// SPDX-License-Identifier: MIT
// The timing of a lamp trace's steps against the ideal the counts give.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "trace_reader.h"

namespace bench {

// The writes of a trace file, comments skipped (tests/support).
using funkelwerk_test::read_trace;
using funkelwerk_test::TraceWrite;

struct StepTiming {
    long steps = 0;                                               // step lengths measured
    double ideal_step_ns = 0;                                     // their mean ideal length
    double ideal_total_ns = 0;                                    // the ideal length of all of them
    double error_p50_us = 0, error_p99_us = 0, error_max_us = 0;  // |length - ideal|
    double late_p50_us = 0, late_p99_us = 0, late_max_us = 0;     // start against the ideal start
    double drift_ns = 0;                                          // the run's length against its ideal
    double drift_fraction = 0;                                    // drift_ns / ideal_total_ns
    double drift_slope = 0;           // the slope of the start lateness over the run (s per s)
    std::vector<double> lateness_us;  // of each step start from the second on
};

// How late a series of wake-ups came against their deadlines.
struct Lateness {
    long count = 0;
    double p50_us = 0, p99_us = 0, max_us = 0;
    double slope = 0;  // the least-squares slope of lateness over the deadline (s per s)
};

// From each deadline (ns from the first) and how late it was met (us).
Lateness lateness_of(const std::vector<double>& deadline_ns, const std::vector<double>& late_us);

// The steps of a run: a step starts with the last write at each logical
// time (a pattern's dark write at the end of a cycle comes at the same count
// as the next cycle's first step); the last logical time, the end of the
// run, is not a step.  Ideal lengths are the counts at counts_per_second.
StepTiming step_timing(const std::vector<TraceWrite>& writes, double counts_per_second);

}  // namespace bench
