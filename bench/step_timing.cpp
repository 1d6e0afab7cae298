// SPDX-License-Identifier: MIT
// Step timing from a lamp trace.
#include "step_timing.h"

#include <algorithm>
#include <cmath>

#include "process.h"

namespace bench {

// Turns a lamp trace into step statistics by comparing the monotonic time of each step start with
// the time its counts imply. Writes are first reduced to one start per run of equal counts, then
// each start after the first yields a length error and a lateness. Percentiles summarise both
// series, and lateness_of fits the lateness trend that becomes the drift slope.
StepTiming step_timing(const std::vector<TraceWrite>& writes, double counts_per_second)
{
    std::vector<TraceWrite> starts;
    // Counts 0, 600, 600, 1200 keep the first, third and fourth writes; the pop below then drops
    // 1200, leaving one measurable length.
    for (std::size_t i = 0; i < writes.size(); ++i)
        if (i + 1 == writes.size() || writes[i + 1].counts != writes[i].counts)
            starts.push_back(writes[i]);
    if (!starts.empty())
        starts.pop_back();
    StepTiming t;
    // The divisions by t.steps below rely on this return; a shorter trace yields all zeros.
    if (starts.size() < 2)
        return t;

    const double ns_per_count = 1e9 / counts_per_second;
    std::vector<double> errors, lateness, ideal_starts;
    for (std::size_t i = 1; i < starts.size(); ++i) {
        const double ideal = static_cast<double>(starts[i].counts - starts[i - 1].counts) * ns_per_count;
        const double actual = static_cast<double>(starts[i].ns - starts[i - 1].ns);
        errors.push_back(std::fabs(actual - ideal) / 1e3);
        // Measured from the first start, so lateness turns negative if that one was itself late.
        const double ideal_start = static_cast<double>(starts[i].counts - starts[0].counts) * ns_per_count;
        lateness.push_back((static_cast<double>(starts[i].ns - starts[0].ns) - ideal_start) / 1e3);
        ideal_starts.push_back(ideal_start);
    }
    t.steps = static_cast<long>(errors.size());
    t.ideal_total_ns = static_cast<double>(starts.back().counts - starts.front().counts) * ns_per_count;
    t.ideal_step_ns = t.ideal_total_ns / static_cast<double>(t.steps);
    t.error_p50_us = percentile(errors, 50);
    t.error_p99_us = percentile(errors, 99);
    t.error_max_us = percentile(errors, 100);
    t.late_p50_us = percentile(lateness, 50);
    t.late_p99_us = percentile(lateness, 99);
    t.late_max_us = percentile(lateness, 100);
    t.drift_ns = static_cast<double>(starts.back().ns - starts.front().ns) - t.ideal_total_ns;
    t.drift_fraction = t.ideal_total_ns > 0 ? t.drift_ns / t.ideal_total_ns : 0;
    t.drift_slope = lateness_of(ideal_starts, lateness).slope;
    // Moved last because the percentiles and the slope still read it.
    t.lateness_us = std::move(lateness);
    return t;
}

Lateness lateness_of(const std::vector<double>& deadline_ns, const std::vector<double>& late_us)
{
    Lateness l;
    l.count = static_cast<long>(late_us.size());
    l.p50_us = percentile(late_us, 50);
    l.p99_us = percentile(late_us, 99);
    l.max_us = percentile(late_us, 100);
    // Only the slope needs pairs; the percentiles above use every lateness.
    const std::size_t n = std::min(deadline_ns.size(), late_us.size());
    if (n < 2)
        return l;
    double mean_x = 0, mean_y = 0;
    for (std::size_t i = 0; i < n; ++i) {
        mean_x += deadline_ns[i] / static_cast<double>(n);
        // Microseconds become nanoseconds to match the deadlines, making the slope a plain ratio.
        mean_y += late_us[i] * 1e3 / static_cast<double>(n);
    }
    double sxy = 0, sxx = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double dx = deadline_ns[i] - mean_x;
        sxy += dx * (late_us[i] * 1e3 - mean_y);
        sxx += dx * dx;
    }
    // Identical deadlines give no spread, hence 0.
    l.slope = sxx > 0 ? sxy / sxx : 0;
    return l;
}

}  // namespace bench
