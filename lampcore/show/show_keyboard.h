// SPDX-License-Identifier: MIT
// The keyboard and clock of the options: in front of the machine's own, it
// takes the tap and nudge keys out of the key stream (they are not
// commands), notes the time each key arrives while a step waits, adds the
// keys of remote control, and keeps the line beside the lamps current.  The
// other keys reach the program in the order they came; the keyboard's keys
// and the remote ones take turns, so that neither holds up the other.
// While a step waits it reads at most pending_capacity keys ahead; the
// rest wait where they are (in the terminal or the pipe).  A keyboard whose
// keys follow time (a playlist) is not read ahead at all: each of its keys
// is due when the program takes it.
#pragma once

#include <deque>
#include <optional>

#include "machine/clock.h"
#include "machine/keyboard.h"
#include "show/remote_queue.h"
#include "show/tap_tempo.h"

namespace lampcore {

struct ShowKeys {
    std::optional<KeyText> tap;
    std::optional<KeyText> faster;  // nudge: 5 % shorter
    std::optional<KeyText> slower;  // nudge: 5 % longer
    RemoteQueue* remote = nullptr;  // remote control: its keys join the others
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

private:
    // Handles a tap or nudge key; false for every other key.
    bool take(const KeyText& key);
    void tap(std::int64_t at_ns);
    // Takes the remote intervals and taps: they change the tempo.  The
    // remote keys wait in their queue for their turn.
    void take_remote();
    // The next key for the program: the keyboard's or a remote one, in turns.
    template <class Read>
    KeyText next_key(Read read);
    // The next key from read() that is not taken here.
    template <class Read>
    KeyText keyboard_key(Read read);
    // The oldest remote key, when one waits.
    std::optional<KeyText> remote_key();
    // Keys that came while a step waited, before any new one.
    std::optional<KeyText> next_pending();
    // The time of a key that arrives now: the logical time under virtual time.
    std::int64_t arrival_ns();
    void refresh_notice();

    Keyboard& keyboard_;
    Clock& clock_;
    ShowKeys keys_;
    std::deque<KeyText> pending_;
    bool ended_ = false;        // the input ended while a step waited
    bool remote_turn_ = false;  // a remote key comes next when one waits
    TapTempo tap_;
};

}  // namespace lampcore
