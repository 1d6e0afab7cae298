// SPDX-License-Identifier: MIT
// Beats from sound.
#include "beat/beat_detector.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "beat/beat_follower.h"

namespace lampcore {

namespace {

// The analysis runs on hops of 2.5 ms.
constexpr double hop_seconds = 0.0025;
// The bands split at 200 Hz and 2 kHz.
constexpr double low_split_hz = 200;
constexpr double mid_split_hz = 2000;
// Onsets at least 50 ms apart.
constexpr double min_onset_gap = 0.05;
// The tempo comes from the onsets of the latest 6 s, every 0.5 s.
constexpr double tempo_window = 6.0;
constexpr double estimate_every = 0.5;
// The first estimate waits for onsets over 2 s.
constexpr double min_estimate_span = 2.0;
// An onset this close to the beat's grid (in periods) is the beat.
constexpr double beat_window = 0.2;
// An onset is at least this share of the strong ones of the latest
// seconds (their strength falls by half in about 1.4 s).
constexpr double strong_share = 0.4;
constexpr double strong_decay = 0.99876;
// Below this mean energy (-50 dB full scale) over 0.3 s the sound is silent.
constexpr double silence_energy = 1e-5;
constexpr double min_period = 60.0 / beat_max_bpm;
constexpr double max_period = 60.0 / beat_min_bpm;

// A second-order low-pass (Q = 1/sqrt 2) at f Hz.
void set_low_pass(auto& q, double f, double rate)
{
    const double w = 2 * std::numbers::pi * f / rate;
    const double alpha = std::sin(w) / std::numbers::sqrt2;
    const double a0 = 1 + alpha;
    q.b0 = (1 - std::cos(w)) / 2 / a0;
    q.b1 = (1 - std::cos(w)) / a0;
    q.b2 = q.b0;
    q.a1 = -2 * std::cos(w) / a0;
    q.a2 = (1 - alpha) / a0;
}

// The weight of the tempo range: broad, around 120 beats a minute.
double tempo_prior(double period)
{
    const double octaves = std::log2(period / 0.5);
    return std::exp(-0.5 * octaves * octaves / (1.5 * 1.5));
}

// The onsets' strength on a grid of period p through phase: on the grid,
// and half-way between.  even and odd: on the grid's even and odd beats.
struct GridStrength {
    double on = 0, off = 0, even = 0, odd = 0;
};

template <class Onsets>
GridStrength grid_strength(const Onsets& onsets, double p, double phase, double from, double to)
{
    GridStrength g;
    int beats = 0;
    for (double t = phase - std::ceil((phase - from) / p) * p; t < to; t += p) {
        if (t < from)
            continue;
        ++beats;
        const long k = std::lround((t - phase) / p);
        double on = 0, off = 0;
        for (const auto& o : onsets) {
            if (std::abs(o.t - t) <= 0.1 * p)
                on = std::max(on, o.strength);
            if (std::abs(o.t - (t + p / 2)) <= 0.1 * p)
                off = std::max(off, o.strength);
        }
        g.on += on;
        g.off += off;
        (k % 2 == 0 ? g.even : g.odd) += on;
    }
    if (beats > 0) {
        g.on /= beats;
        g.off /= beats;
        g.even /= (beats + 1) / 2;
        g.odd /= std::max(1, beats / 2);
    }
    return g;
}

// The phase of a grid of period p that the onsets fit best: through one of them.
template <class Onsets>
double best_phase(const Onsets& onsets, double p)
{
    double best = 0, best_score = -1;
    for (const auto& candidate : onsets) {
        double score = 0;
        for (const auto& o : onsets) {
            const double d = (o.t - candidate.t) / p;
            if (std::abs(d - std::round(d)) <= 0.1)
                score += o.strength;
        }
        if (score > best_score) {
            best_score = score;
            best = candidate.t;
        }
    }
    return best;
}

}  // namespace

BeatDetector::BeatDetector(double sample_rate, std::int64_t origin_ns)
    : rate_(sample_rate), origin_ns_(origin_ns),
      hop_(std::max<std::size_t>(16, static_cast<std::size_t>(std::lround(sample_rate * hop_seconds))))
{
    set_low_pass(low_, low_split_hz, rate_);
    set_low_pass(mid_, std::min(mid_split_hz, rate_ * 0.45), rate_);
    recent_.reserve(3 * hop_);
}

std::int64_t BeatDetector::ns(double seconds) const { return origin_ns_ + std::llround(seconds * 1e9); }

void BeatDetector::feed(const float* samples, std::size_t count, std::vector<BeatEvent>& out)
{
    for (std::size_t i = 0; i < count; ++i) {
        const double x = std::isfinite(samples[i]) ? samples[i] : 0.0;
        const double low = low_.run(x);
        const double below_mid = mid_.run(x);
        const double mid = below_mid - low;
        const double high = x - below_mid;
        energy_[0] += low * low;
        energy_[1] += mid * mid;
        energy_[2] += high * high;
        recent_.push_back(static_cast<float>(x));
        ++sample_;
        if (++in_hop_ == hop_)
            end_hop(out);
    }
}

void BeatDetector::end_hop(std::vector<BeatEvent>& out)
{
    const double n = static_cast<double>(hop_);
    const double total = (energy_[0] + energy_[1] + energy_[2]) / n;
    level_ += (total - level_) * 0.00125;             // about 2 s
    quiet_level_ += (total - quiet_level_) * 0.0083;  // about 0.3 s
    // The log energies are taken above a floor that follows the level, so
    // that steady noise and quiet bands rise little.
    const double floor = 1e-3 * level_ + 1e-12;
    double flux = 0;
    static constexpr double weight[3] = {1.0, 1.0, 0.5};
    for (int b = 0; b < 3; ++b) {
        const double l = std::log10(energy_[b] / n + floor);
        flux += weight[b] * std::max(0.0, l - log_energy_[b]);
        log_energy_[b] = l;
        energy_[b] = 0;
    }
    flux_[0] = flux_[1];
    flux_[1] = flux_[2];
    flux_[2] = flux;
    in_hop_ = 0;
    ++hop_index_;

    const double now = static_cast<double>(sample_) / rate_;
    if (!silent_ && quiet_level_ < silence_energy) {
        silent_ = true;
        out.push_back(beat_event(BeatEvent::Kind::lost, ns(now)));
        strong_ = 0;
        beat_strength_ = 0;
        onsets_.clear();
        next_beat_ = -1;
        last_beat_ = -1;
        misses_ = 2;
    } else if (silent_ && quiet_level_ > 2 * silence_energy) {
        silent_ = false;
    }

    // A peak of the rise above the running mean and spread is an onset;
    // it lies in the two hops before the newest, where the sound first
    // reaches half its top.
    const double threshold = flux_mean_ + 1.5 * std::sqrt(flux_var_) + 0.3;
    const double peak = flux_[1];
    strong_ *= strong_decay;
    if (!silent_ && peak > threshold && peak >= strong_share * strong_ && peak >= flux_[2] && peak > flux_[0]) {
        strong_ = std::max(strong_, peak);
        const std::size_t first = recent_.size() >= 3 * hop_ ? recent_.size() - 3 * hop_ : 0;
        const std::size_t end = recent_.size() - hop_;
        float top = 0;
        for (std::size_t i = first; i < end; ++i)
            top = std::max(top, std::abs(recent_[i]));
        std::size_t at = first;
        while (at < end && std::abs(recent_[at]) < top / 2)
            ++at;
        const double t = static_cast<double>(sample_ - (recent_.size() - at)) / rate_;
        if (last_onset_ < 0 || t - last_onset_ >= min_onset_gap) {
            last_onset_ = t;
            ++onset_count_;
            onset(t, peak, out);
        }
    }
    flux_mean_ += (flux - flux_mean_) * 0.005;
    flux_var_ += ((flux - flux_mean_) * (flux - flux_mean_) - flux_var_) * 0.005;
    if (recent_.size() >= 3 * hop_)
        recent_.erase(recent_.begin(), recent_.end() - static_cast<std::ptrdiff_t>(2 * hop_));

    // A beat that did not come is missed; two in a row, and the grid is
    // found afresh from the onsets.
    if (period_ > 0 && next_beat_ >= 0 && now > next_beat_ + beat_window * period_) {
        next_beat_ += period_;
        last_interval_ = 0;
        ++misses_;
    }
    if (hop_index_ >= next_estimate_) {
        next_estimate_ = hop_index_ + static_cast<std::uint64_t>(std::lround(estimate_every / hop_seconds));
        estimate_tempo();
    }
}

void BeatDetector::onset(double t, double strength, std::vector<BeatEvent>& out)
{
    onsets_.push_back({t, strength});
    while (!onsets_.empty() && onsets_.front().t < t - tempo_window)
        onsets_.pop_front();
    if (period_ <= 0) {
        estimate_tempo();
        return;
    }
    if (next_beat_ < 0) {
        // After a silence: two onsets a period apart take up the old tempo.
        if (onsets_.size() < 2 || std::abs(t - onsets_[onsets_.size() - 2].t - period_) > 0.06 * period_)
            return;
        next_beat_ = t;
        misses_ = 0;
    }
    if (last_beat_ >= 0 && t - last_beat_ < beat_window * period_ && strength > last_beat_strength_) {
        // A stronger onset right after the beat is the beat.
        last_beat_ = t;
        last_beat_strength_ = strength;
        next_beat_ = t + period_;
        out.push_back(beat_event(BeatEvent::Kind::beat, ns(t), period_ * 1e9));
        return;
    }
    if (std::abs(t - next_beat_) > beat_window * period_ || strength < 0.5 * beat_strength_)
        return;
    last_beat_strength_ = strength;
    beat_strength_ += (strength - beat_strength_) * 0.2;
    // On the grid: a beat.  The period follows the intervals between beats
    // in a row, and jumps to a new tempo that two intervals agree on.
    if (last_beat_ >= 0 && misses_ == 0) {
        const double interval = t - last_beat_;
        if (interval >= min_period && interval <= max_period) {
            if (std::abs(interval - period_) <= 0.04 * period_)
                period_ += 0.3 * (interval - period_);
            else if (last_interval_ > 0 && std::abs(interval - last_interval_) <= 0.04 * last_interval_)
                period_ = (interval + last_interval_) / 2;
            last_interval_ = interval;
        }
    } else {
        last_interval_ = 0;
    }
    misses_ = 0;
    last_beat_ = t;
    next_beat_ = t + period_;
    out.push_back(beat_event(BeatEvent::Kind::beat, ns(t), period_ * 1e9));
}

void BeatDetector::estimate_tempo()
{
    if (onsets_.size() < 4 || onsets_.back().t - onsets_.front().t < min_estimate_span)
        return;
    const double to = onsets_.back().t + 1e-9, from = std::max(onsets_.front().t, to - tempo_window);
    const double now = static_cast<double>(sample_) / rate_;
    if (period_ > 0 && misses_ < 2 && next_beat_ >= 0) {
        // Following the beats: only the octave is looked at again, over
        // the latest eight beats, and changed when two looks in a row agree.
        double p = period_, phase = last_beat_ >= 0 ? last_beat_ : next_beat_;
        refine_octave(p, phase, std::max(from, to - 8 * period_), to);
        const int vote = p < period_ ? -1 : p > period_ ? 1 : 0;
        const bool agreed = vote != 0 && vote == octave_vote_;
        octave_vote_ = vote;
        if (agreed) {
            octave_vote_ = 0;
            period_ = p;
            next_beat_ = phase + std::ceil((now - beat_window * p - phase) / p) * p;
            last_interval_ = 0;
        }
        return;
    }
    // The intervals between all pairs of onsets, weighted by their strength.
    constexpr double bin = 0.0025;
    const std::size_t bins = static_cast<std::size_t>(max_period / bin) + 2;
    std::vector<double> histogram(bins, 0.0);
    for (std::size_t i = 0; i < onsets_.size(); ++i)
        for (std::size_t j = i + 1; j < onsets_.size(); ++j) {
            const double d = onsets_[j].t - onsets_[i].t;
            if (d > max_period + bin)
                break;
            const std::size_t k = static_cast<std::size_t>(std::lround(d / bin));
            const double w = onsets_[i].strength * onsets_[j].strength;
            if (k + 1 < bins) {
                histogram[k] += w;
                histogram[k - (k > 0)] += w / 2;
                histogram[k + 1] += w / 2;
            }
        }
    double best = 0, best_score = 0;
    for (std::size_t k = static_cast<std::size_t>(min_period / bin); k < bins; ++k) {
        const double p = static_cast<double>(k) * bin;
        if (p > max_period)
            break;
        const double score = histogram[k] * tempo_prior(p);
        if (score > best_score) {
            best_score = score;
            best = p;
        }
    }
    if (best <= 0)
        return;
    double p = best;
    double phase = best_phase(onsets_, p);
    refine_octave(p, phase, from, to);
    period_ = p;
    next_beat_ = phase + std::ceil((now - beat_window * p - phase) / p) * p;
    last_beat_ = -1;
    last_interval_ = 0;
    misses_ = 0;
}

void BeatDetector::refine_octave(double& p, double& phase, double from, double to) const
{
    // Faster while the half-way points are as strong as the grid's, slower
    // while every other beat is weak; at most one way.
    int moved = 0;
    for (int i = 0; i < 3; ++i) {
        const GridStrength g = grid_strength(onsets_, p, phase, from, to);
        if (g.off >= 0.6 * g.on && p / 2 >= min_period && moved <= 0) {
            p /= 2;
            moved = -1;
        } else if (std::min(g.even, g.odd) < 0.5 * std::max(g.even, g.odd) && 2 * p <= max_period && moved >= 0) {
            if (g.odd > g.even)
                phase += p;
            p *= 2;
            moved = 1;
        } else {
            break;
        }
    }
}

}  // namespace lampcore
