// SPDX-License-Identifier: MIT
// Beats from sound: onsets from the rise of the energy in three bands (bass,
// middle, treble), the tempo from the intervals between the onsets, and the
// beats as the onsets that fall on the tempo's grid.  It reads the samples
// as they come (causal), so a recorded track and a live input are heard
// alike.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "beat/beat_event.h"

namespace lampcore {

class BeatDetector {
public:
    // origin_ns: the time of the first sample fed.
    explicit BeatDetector(double sample_rate, std::int64_t origin_ns = 0);

    // Takes mono samples (full scale ±1) and appends what they hold: beats
    // (with the tempo's period), and "lost" when the sound falls silent.
    void feed(const float* samples, std::size_t count, std::vector<BeatEvent>& out);

    // The time of the first sample fed, from here on: a live input finds
    // its clock again as it runs.
    void set_origin(std::int64_t origin_ns) { origin_ns_ = origin_ns; }

    // The onsets found so far (for the benchmark).
    std::uint64_t onsets() const { return onset_count_; }

private:
    struct Biquad {
        double b0 = 0, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
        double z1 = 0, z2 = 0;
        double run(double x)
        {
            const double y = b0 * x + z1;
            z1 = b1 * x - a1 * y + z2;
            z2 = b2 * x - a2 * y;
            return y;
        }
    };
    struct Onset {
        double t;  // seconds from the origin
        double strength;
    };

    void end_hop(std::vector<BeatEvent>& out);
    void onset(double t, double strength, std::vector<BeatEvent>& out);
    void estimate_tempo();
    // Halves or doubles the period p (of a grid through phase) to the
    // octave the onsets between from and to show.
    void refine_octave(double& p, double& phase, double from, double to) const;
    std::int64_t ns(double seconds) const;

    double rate_;
    std::int64_t origin_ns_;
    std::size_t hop_;
    Biquad low_, mid_;
    std::uint64_t sample_ = 0;  // samples fed so far
    std::size_t in_hop_ = 0;
    double energy_[3] = {0, 0, 0};
    double level_ = 0;        // the energy of the whole signal, averaged over about 2 s
    double quiet_level_ = 0;  // averaged over about 0.3 s, for silence
    double log_energy_[3] = {0, 0, 0};
    double flux_[3] = {0, 0, 0};  // the latest three values, newest last
    double flux_mean_ = 0, flux_var_ = 0;
    std::vector<float> recent_;  // the latest two hops of samples, for the onset's place
    double last_onset_ = -1;
    double strong_ = 0;  // the strength of the strong onsets lately
    bool silent_ = true;
    std::uint64_t onset_count_ = 0;

    std::deque<Onset> onsets_;  // the latest few seconds
    double period_ = 0;         // s a beat; 0 before the first estimate
    double next_beat_ = -1;     // when the next beat is due, s
    double last_beat_ = -1;
    double last_beat_strength_ = 0;
    double last_interval_ = 0;
    int misses_ = 0;
    int octave_vote_ = 0;
    double beat_strength_ = 0;  // the strength of the beats lately  // the octave change the latest look asked for
    std::uint64_t next_estimate_ = 0;  // the hop of the next tempo estimate
    std::uint64_t hop_index_ = 0;
};

}  // namespace lampcore
