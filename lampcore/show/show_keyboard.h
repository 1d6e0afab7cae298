// SPDX-License-Identifier: MIT
// The keyboard and clock of the options: in front of the machine's own, it
// takes the tap and nudge keys out of the key stream (they are not
// commands), notes the time each key arrives while a step waits, and keeps
// the line beside the lamps current.  The other keys reach the program in
// the order they came.  While a step waits it reads at most
// pending_capacity keys ahead; the rest wait where they are (in the
// terminal or the pipe).  A keyboard whose keys follow time (a playlist) is
// not read ahead at all: each of its keys is due when the program takes it.
// The remotes' keys and taps come through it from lampcore/remote.
#pragma once

#include <deque>
#include <optional>

#include "machine/clock.h"
#include "machine/keyboard.h"
#include "show/tap_tempo.h"

namespace lampcore {

struct ShowKeys {
    std::optional<KeyText> tap;
    std::optional<KeyText> faster;  // nudge: 5 % shorter
    std::optional<KeyText> slower;  // nudge: 5 % longer
};

// The most keys read ahead while steps wait.
inline constexpr std::size_t pending_capacity = 256;

class ShowKeyboard final : public Keyboard, public Clock {
public:
    ShowKeyboard(Keyboard& keyboard, Clock& clock, const ShowKeys& keys);

    // Keyboard
    KeyText poll_key() override;
    KeyText read_key() override;
    KeyText read_key_until(std::int64_t deadline_ns) override;
    std::optional<std::string> read_line(std::size_t max_length) override;
    bool pause(std::int64_t ns) override { return keyboard_.pause(ns); }
    void discard() override;
    bool is_terminal() const override { return keyboard_.is_terminal(); }

    // Clock: a step's wait looks at the keyboard meanwhile, so that a tap
    // is timed when it comes, not at the end of the cycle.
    std::int64_t now_ns() override { return clock_.now_ns(); }
    void sleep_until(std::int64_t deadline_ns) override;

    // Handles a tap or nudge key, typed or a remote's; false for every
    // other key.
    bool take(const KeyText& key);
    // A tap that arrived at at_ns (under virtual time it counts now).
    void tap_arrived(std::int64_t at_ns);
    void refresh_notice();

private:
    void tap(std::int64_t at_ns);
    // The next key for the program: one read ahead, else one from read()
    // that is not taken here.
    template <class Read>
    KeyText next_key(Read read);
    template <class Read>
    KeyText keyboard_key(Read read);
    // Keys that came while a step waited, before any new one.
    std::optional<KeyText> next_pending();
    // The time of a key that arrives now: the logical time under virtual time.
    std::int64_t arrival_ns();

    Keyboard& keyboard_;
    Clock& clock_;
    ShowKeys keys_;
    std::deque<KeyText> pending_;
    bool ended_ = false;  // the input ended while a step waited
    TapTempo tap_;
};

}  // namespace lampcore
