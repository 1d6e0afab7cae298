// SPDX-License-Identifier: MIT
// Tap tempo.
#include "show/tap_tempo.h"

#include <cmath>

namespace lampcore {

std::optional<double> TapTempo::tap(std::int64_t t_ns)
{
    if (!taps_.empty() && t_ns - taps_.back().t_ns > tap_restart_ns) {
        taps_.clear();
        period_.reset();
    }
    double beat = 0;
    if (!taps_.empty()) {
        double beats = 1;
        if (period_)
            beats = std::max(1.0, std::floor(static_cast<double>(t_ns - taps_.back().t_ns) / *period_ + 0.25));
        beat = taps_.back().beat + beats;
    }
    taps_.push_back({beat, t_ns});
    if (taps_.size() > tap_fit_taps)
        taps_.erase(taps_.begin());
    if (taps_.size() < 2)
        return std::nullopt;
    // The slope of the least-squares line t = a + period * beat, with the
    // times taken from the first tap so that they stay small.
    const double n = static_cast<double>(taps_.size());
    double mean_beat = 0, mean_t = 0;
    for (const Tap& t : taps_) {
        mean_beat += t.beat / n;
        mean_t += static_cast<double>(t.t_ns - taps_.front().t_ns) / n;
    }
    double sxy = 0, sxx = 0;
    for (const Tap& t : taps_) {
        const double dx = t.beat - mean_beat;
        sxy += dx * (static_cast<double>(t.t_ns - taps_.front().t_ns) - mean_t);
        sxx += dx * dx;
    }
    if (sxy <= 0)
        return period_;
    period_ = sxy / sxx;
    return period_;
}

}  // namespace lampcore
