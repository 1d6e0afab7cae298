// SPDX-License-Identifier: MIT
// The keyboard and clock with the remotes' input, on top of the program's:
// it hands out what the remotes typed as if it came from the keyboard,
// keys and reply lines alike (a line is its characters and Enter), and the
// keyboard's keys and the remotes' take turns, so that neither holds up the
// other; a reply line is one turn.  A remote's tap and nudge keys go to the
// keyboard of the options as typed ones do; its intervals and taps change
// the tempo whenever the program looks at its keys and after each step's
// wait.  When a remote types replies, prompts edit them from keys here, so
// they meet the same rules.
#pragma once

#include <deque>
#include <functional>

#include "machine/clock.h"
#include "machine/keyboard.h"
#include "remote/remote_queue.h"
#include "show/show_keyboard.h"

namespace lampcore {

struct RemoteKeyboardSettings {
    ShowKeyboard* show = nullptr;  // the options' keyboard: tap and nudge keys, taps
    bool replies_by_key = false;   // a remote types replies (the page)
    std::function<void()> looked;  // at every look at the keys, on the program's thread
};

class RemoteKeyboard final : public Keyboard, public Clock {
public:
    RemoteKeyboard(Keyboard& keyboard, Clock& clock, RemoteQueue& queue, RemoteKeyboardSettings settings = {});

    // Keyboard
    KeyText poll_key() override;
    KeyText read_key() override { return read_key_until(-1); }
    KeyText read_key_until(std::int64_t deadline_ns) override;
    std::optional<std::string> read_line(std::size_t max_length) override;
    bool pause(std::int64_t ns) override;
    void discard() override;
    bool is_terminal() const override { return keyboard_.is_terminal(); }

    // Clock
    std::int64_t now_ns() override { return clock_.now_ns(); }
    void sleep_until(std::int64_t deadline_ns) override;

    // How long a wait looks at the keyboard before it looks at the remotes
    // again.
    static constexpr std::int64_t look_ns = 10'000'000;

private:
    // Applies the intervals and taps that came.
    void take_tempo();
    // Whether a remote key waits (the rest of a line, or in the queue).
    bool remote_waits() const;
    // The next remote key for the program, when one waits.
    std::optional<KeyText> remote_key();
    // The next key: the keyboard's (from read()) or a remote one, in turns.
    template <class Read>
    KeyText next_key(Read read);

    Keyboard& keyboard_;
    Clock& clock_;
    RemoteQueue& queue_;
    RemoteKeyboardSettings settings_;
    std::deque<KeyText> line_;  // the rest of a reply line and its Enter
    bool remote_turn_ = false;  // a remote key comes next when one waits
};

}  // namespace lampcore
