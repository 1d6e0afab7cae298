// SPDX-License-Identifier: MIT
// Where a beat source meets the program.
#include "beat/beat_keyboard.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "io/engine_state.h"
#include "io/io.h"
#include "show/tempo.h"

namespace lampcore {

namespace {

// How long a wait for a key looks at the keyboard before it looks at the
// source's events again, and the slices of a hold (short: the step after
// Start or Continue starts at most this late).
constexpr std::int64_t look_ns = 5'000'000;
constexpr std::int64_t hold_look_ns = 1'000'000;
// At most this many pad keys wait; more are dropped (the oldest stay).
constexpr std::size_t max_pending = 64;

}  // namespace

BeatKeyboard::BeatKeyboard(Keyboard& keyboard, Clock& clock, BeatFeed feed)
    : keyboard_(keyboard), clock_(clock), feed_(std::move(feed))
{
}

void BeatKeyboard::take(const BeatEvent& e)
{
    BeatFollower* f = feed_.follower;
    switch (e.kind) {
    case BeatEvent::Kind::key:
        if (pending_.size() < max_pending)
            pending_.push_back(e.text);
        return;
    case BeatEvent::Kind::interval: set_tempo_interval(static_cast<long double>(e.reply) * 1000.0L); return;
    case BeatEvent::Kind::notice: source_notice_ = e.text; return;
    default: break;
    }
    if (!f)
        return;
    switch (e.kind) {
    case BeatEvent::Kind::beat: f->beat(e.at_ns, e.period_ns); break;
    case BeatEvent::Kind::lost: f->lose(e.at_ns); break;
    case BeatEvent::Kind::stop: f->stop(); break;
    case BeatEvent::Kind::start: f->start(e.at_ns); break;
    case BeatEvent::Kind::resume: f->resume(e.at_ns); break;
    default: break;
    }
}

void BeatKeyboard::take_events(std::int64_t now_ns)
{
    if (feed_.queue)
        while (std::optional<BeatEvent> e = feed_.queue->pop())
            take(*e);
    const bool logical = machine().virtual_time;
    while (next_track_ < feed_.track.size()) {
        BeatEvent e = feed_.track[next_track_];
        if (!logical)
            e.at_ns += feed_.track_origin_ns;
        if (e.at_ns > now_ns)
            break;
        take(e);
        ++next_track_;
    }
}

void BeatKeyboard::refresh_notice()
{
    std::string text = feed_.follower ? "Takt " + feed_.name : feed_.name;
    if (feed_.follower) {
        text += ": " + beat_state_text(*feed_.follower);
        if (feed_.follower->steps_per_beat() > 1)
            text += ", " + std::to_string(feed_.follower->steps_per_beat()) + " Schritte je Schlag";
    }
    if (!source_notice_.empty())
        text += " (" + source_notice_ + ")";
    set_beat_notice(text);
    set_show_notice(show_notice_text(false));
}

void BeatKeyboard::hold()
{
    // MIDI Stop: the step stays until Start or Continue, or until a key
    // comes (it stays waiting and the light runs on freely).
    while (feed_.follower->state() == BeatState::held) {
        refresh_notice();
        KeyText k = keyboard_.read_key_until(clock_.now_ns() + hold_look_ns);
        if (!k.empty()) {
            pending_.push_back(std::move(k));
            feed_.follower->lose(clock_.now_ns());
            feed_.follower->resume(clock_.now_ns());
            break;
        }
        take_events(clock_.now_ns());
    }
}

void BeatKeyboard::step_ended(long double wait_counts, long double counts, std::int64_t deadline_ns)
{
    const Machine& m = machine();
    const std::int64_t now = m.virtual_time ? std::llround(counts * 1e9L / m.counts_per_second) : deadline_ns;
    take_events(now);
    BeatFollower* f = feed_.follower;
    if (f) {
        // The tempo's users: a nudge shifts the steps, an interval set
        // otherwise (tap, the speed command, remote control) chooses the
        // octave of the tempo heard.
        for (int n = take_nudges(); n != 0; n += n < 0 ? 1 : -1)
            f->nudge(n < 0);
        if (interval_set_ != 0 && step_interval != interval_set_ && step_interval > 0)
            f->user_interval(static_cast<double>(step_interval) * 1e9 / m.counts_per_second);
        std::int64_t start = now;
        if (f->state() == BeatState::held && !m.virtual_time) {
            hold();
            // The next step starts now, not at the deadline before the hold.
            start = clock_.now_ns();
            start_pacing();
        }
        if (f->take_restart())
            restart_ = true;
        const double wait_ns = static_cast<double>(wait_counts) * 1e9 / m.counts_per_second;
        if (const std::optional<double> interval = f->next_interval_ns(start, wait_ns)) {
            set_tempo_interval(static_cast<long double>(*interval) * m.counts_per_second / 1e9L);
            interval_set_ = step_interval;
        }
    }
    refresh_notice();
}

bool BeatKeyboard::take_cycle_restart() { return std::exchange(restart_, false); }

KeyText BeatKeyboard::poll_key()
{
    take_events(machine().virtual_time ? std::llround(logical_counts() * 1e9L / machine().counts_per_second)
                                       : clock_.now_ns());
    if (!pending_.empty()) {
        KeyText k = std::move(pending_.front());
        pending_.pop_front();
        return k;
    }
    return keyboard_.poll_key();
}

KeyText BeatKeyboard::read_key_until(std::int64_t deadline_ns)
{
    for (;;) {
        if (KeyText k = poll_key(); !k.empty())
            return k;
        if (!feed_.queue)
            return deadline_ns < 0 ? keyboard_.read_key() : keyboard_.read_key_until(deadline_ns);
        const std::int64_t now = clock_.now_ns();
        if (deadline_ns >= 0 && now >= deadline_ns)
            return {};
        const std::int64_t look = deadline_ns < 0 ? now + look_ns : std::min(deadline_ns, now + look_ns);
        if (KeyText k = keyboard_.read_key_until(look); !k.empty())
            return k;
    }
}

void BeatKeyboard::discard()
{
    pending_.clear();
    keyboard_.discard();
}

}  // namespace lampcore
