// SPDX-License-Identifier: MIT
// Following the music's beat.
#include "beat/beat_follower.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

namespace lampcore {

namespace {

constexpr double min_period_ns = 60e9 / beat_max_bpm;
constexpr double max_period_ns = 60e9 / beat_min_bpm;
// An interval between beats within this part of the period agrees with it.
constexpr double agree_tolerance = 0.06;
// Two intervals in a row that agree with each other but not with the
// period are a new tempo.
constexpr double change_tolerance = 0.04;
// How much of the difference an agreeing interval moves the period.
constexpr double period_gain = 0.3;
// A beat this far (in periods) from the grid does not move it.
constexpr double phase_window = 0.25;

double distance_to_grid(double pos) { return pos - std::round(pos); }

}  // namespace

BeatFollower::BeatFollower(int steps_per_beat) : steps_(steps_per_beat) {}

double BeatFollower::followed_period() const { return raw_period_ * std::exp2(octave_); }

void BeatFollower::take_period(double sample)
{
    if (raw_period_ <= 0) {
        raw_period_ = sample;
        agreeing_ = 1;
        return;
    }
    if (std::abs(sample - raw_period_) <= agree_tolerance * raw_period_) {
        raw_period_ += period_gain * (sample - raw_period_);
        ++agreeing_;
    } else if (last_sample_ > 0 && std::abs(sample - last_sample_) <= change_tolerance * last_sample_) {
        raw_period_ = (sample + last_sample_) / 2;
        agreeing_ = 2;
    } else {
        agreeing_ = 0;
    }
    last_sample_ = sample;
}

void BeatFollower::beat(std::int64_t t_ns, double period_ns)
{
    // A chain of beats broken by a long gap starts afresh (the old period
    // stays as the guess).
    if (last_beat_ && raw_period_ > 0 &&
        static_cast<double>(t_ns - *last_beat_) > beat_lost_periods * std::max(raw_period_, min_period_ns)) {
        last_beat_.reset();
        agreeing_ = 0;
        last_sample_ = 0;
    }
    if (period_ns > 0) {
        // The source's own measure: folded into the range and taken as it is.
        while (period_ns < min_period_ns)
            period_ns *= 2;
        while (period_ns > max_period_ns)
            period_ns /= 2;
        raw_period_ = period_ns;
        agreeing_ = 2;
    } else if (last_beat_) {
        double sample = static_cast<double>(t_ns - *last_beat_);
        if (raw_period_ > 0)
            sample /= std::max(1.0, std::round(sample / raw_period_));
        if (sample >= min_period_ns && sample <= max_period_ns)
            take_period(sample);
        else
            agreeing_ = 0;
    }
    last_beat_ = t_ns;
    if (state_ == BeatState::held)
        return;
    if (agreeing_ < 2) {
        if (state_ == BeatState::locked)
            state_ = BeatState::freewheel;
        return;
    }
    // The beat moves the grid, unless it falls between the grid's beats
    // (the off-beats of a tempo followed at its half).
    const double period = followed_period();
    if (state_ == BeatState::locked &&
        std::abs(distance_to_grid((static_cast<double>(t_ns) - anchor_) / period)) > phase_window)
        return;
    anchor_ = static_cast<double>(t_ns);
    state_ = BeatState::locked;
}

void BeatFollower::lose(std::int64_t)
{
    if (state_ == BeatState::locked)
        state_ = BeatState::freewheel;
    last_beat_.reset();
    agreeing_ = 0;
    last_sample_ = 0;
}

void BeatFollower::stop() { state_ = BeatState::held; }

void BeatFollower::start(std::int64_t t_ns)
{
    restart_ = true;
    resume(t_ns);
}

void BeatFollower::resume(std::int64_t t_ns)
{
    anchor_ = static_cast<double>(t_ns);
    state_ = raw_period_ > 0 ? BeatState::locked : BeatState::waiting;
}

bool BeatFollower::take_restart() { return std::exchange(restart_, false); }

void BeatFollower::user_interval(double interval_ns)
{
    if (raw_period_ <= 0 || !(interval_ns > 0))
        return;
    const double wanted = interval_ns * steps_;
    int octave = static_cast<int>(std::lround(std::log2(wanted / raw_period_)));
    octave = std::clamp(octave, -2, 2);
    while (octave > -2 && raw_period_ * std::exp2(octave) > max_period_ns)
        --octave;
    while (octave < 2 && raw_period_ * std::exp2(octave) < min_period_ns)
        ++octave;
    octave_ = octave;
}

void BeatFollower::nudge(bool faster) { shift_ += faster ? -beat_nudge_shift : beat_nudge_shift; }

std::optional<double> BeatFollower::next_interval_ns(std::int64_t step_start_ns, double last_wait_ns)
{
    if (state_ == BeatState::waiting || raw_period_ <= 0)
        return std::nullopt;
    if (state_ == BeatState::locked && last_beat_ &&
        static_cast<double>(step_start_ns - *last_beat_) > beat_lost_periods * raw_period_)
        state_ = BeatState::freewheel;
    const double h = followed_period() / steps_;
    // How many intervals the step just ended spanned: a step of half the
    // interval corrects against a grid of half steps, a longer one spreads
    // the correction over its length.
    const double span = last_interval_ > 0 && last_wait_ns > 0 ? last_wait_ns / last_interval_ : 1;
    const double grid = span < 0.75 ? h / 2 : h;
    const double pos = (static_cast<double>(step_start_ns) - anchor_ - shift_ * h) / grid;
    const double error = distance_to_grid(pos) * grid;
    const double interval = std::clamp(h - error / std::max(1.0, span), h / 2, 1.5 * h);
    last_interval_ = interval;
    return interval;
}

std::string beat_state_text(const BeatFollower& f)
{
    const char* word = "wartet";
    switch (f.state()) {
    case BeatState::waiting: word = "wartet"; break;
    case BeatState::locked: word = "gekoppelt"; break;
    case BeatState::freewheel: word = "frei"; break;
    case BeatState::held: word = "angehalten"; break;
    }
    std::string text = word;
    if (f.bpm() > 0) {
        char tempo[48];
        std::snprintf(tempo, sizeof tempo, " %.1f/min", f.bpm());
        text += tempo;
    }
    if (f.shift() != 0) {
        char shift[48];
        std::snprintf(shift, sizeof shift, ", versetzt %+.0f %%", f.shift() * 100);
        text += shift;
    }
    return text;
}

}  // namespace lampcore
