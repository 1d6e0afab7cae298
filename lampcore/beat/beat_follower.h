// SPDX-License-Identifier: MIT
// Following the music's beat: from the times of the beats a source reports,
// the interval of each next step, so that the steps fall on the beats (and
// on even parts of them) and not merely at the beat's tempo.  Plain
// arithmetic on nanoseconds; the source, the clock and the step loop are
// elsewhere.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace lampcore {

// The tempo range the follower takes: 40 to 240 beats a minute.
inline constexpr double beat_min_bpm = 40;
inline constexpr double beat_max_bpm = 240;

// How long after the latest beat the follower counts the beats as lost and
// freewheels: this many beat periods.
inline constexpr double beat_lost_periods = 2.5;

// How much one nudge shifts the steps against the beats while a source is
// locked: 5 % of a step.
inline constexpr double beat_nudge_shift = 0.05;

enum class BeatState {
    waiting,    // no tempo from the source yet: the light runs at its own tempo
    locked,     // the steps follow the beats
    freewheel,  // the beats stopped: the light keeps the last tempo
    held,       // MIDI Stop: the running pattern holds its step
};

class BeatFollower {
public:
    // steps_per_beat: 1, 2 or 4 steps between two beats.
    explicit BeatFollower(int steps_per_beat);

    // A beat at t_ns.  period_ns: the source's own estimate of the beat
    // period (MIDI clock), 0 when the follower takes it from the beats.
    void beat(std::int64_t t_ns, double period_ns = 0);
    // The source says its beats are gone (silence, a lost port): freewheel.
    void lose(std::int64_t t_ns);
    // MIDI Stop, Start and Continue.  Start at t_ns puts a beat there (the
    // first clock after it) and asks for the pattern's first step.
    void stop();
    void start(std::int64_t t_ns);
    void resume(std::int64_t t_ns);
    // Whether a Start asked for the first step since the last call.
    bool take_restart();

    // The user set an interval (tap, the speed command, remote control):
    // while the beats are followed it chooses between the tempo heard, its
    // double and its half, the nearest to interval_ns × steps_per_beat.
    void user_interval(double interval_ns);
    // A nudge: the steps come 5 % of a step earlier (faster) or later.
    void nudge(bool faster);

    // The interval for the step that starts at step_start_ns, after a step
    // that waited last_wait_ns; nullopt while waiting (the light keeps its
    // own tempo).  Also notices that the beats were lost.
    std::optional<double> next_interval_ns(std::int64_t step_start_ns, double last_wait_ns);

    BeatState state() const { return state_; }
    // The tempo followed, in beats a minute (0 before the first one).
    double bpm() const { return raw_period_ > 0 ? 60e9 / followed_period() : 0; }
    // The shift of the steps by nudges, in steps (+ later).
    double shift() const { return shift_; }
    int steps_per_beat() const { return steps_; }

private:
    void take_period(double sample);
    // The beat period heard, doubled or halved by the user's choice.
    double followed_period() const;

    int steps_;
    BeatState state_ = BeatState::waiting;
    double raw_period_ = 0;  // ns a beat, as heard
    int octave_ = 0;         // the followed period is raw_period_ × 2^octave_
    std::optional<std::int64_t> last_beat_;
    double last_sample_ = 0;    // the latest interval between beats
    int agreeing_ = 0;          // beats in a row that agree with the period
    double anchor_ = 0;         // a beat of the grid the steps follow, ns
    double last_interval_ = 0;  // the interval handed out last
    double shift_ = 0;
    bool restart_ = false;
};

// "gekoppelt 120.0/min", "frei 120.0/min" ...: the state for the line
// beside the lamps.
std::string beat_state_text(const BeatFollower& f);

}  // namespace lampcore
