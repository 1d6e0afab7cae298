// SPDX-License-Identifier: MIT
// The keyboard with the remotes' keys: in front of the machine's own, it
// hands out what the remotes typed as if it came from the keyboard, keys
// and reply lines alike (a line is its characters and Enter).  Prompts edit
// their reply from keys here, so a remote's reply meets the same rules.
#pragma once

#include <deque>
#include <functional>

#include "machine/keyboard.h"
#include "remote/remote_keys.h"

namespace lampcore {

class RemoteKeyboard final : public Keyboard {
public:
    // looked runs at every look at the keys, on the program's thread.
    RemoteKeyboard(Keyboard& keyboard, RemoteKeys& keys, std::function<void()> looked = {});

    KeyText poll_key() override;
    KeyText read_key() override { return read_key_until(-1); }
    KeyText read_key_until(std::int64_t deadline_ns) override;
    std::optional<std::string> read_line(std::size_t) override { return std::nullopt; }
    bool pause(std::int64_t ns) override;
    void discard() override;
    bool is_terminal() const override { return keyboard_.is_terminal(); }

    // How long a wait looks at the keyboard before it looks at the remote
    // keys again.
    static constexpr std::int64_t look_ns = 10'000'000;

private:
    // Moves the remote input into pending_; true when a key is pending.
    bool take_remote();

    Keyboard& keyboard_;
    RemoteKeys& keys_;
    std::function<void()> looked_;
    std::deque<KeyText> pending_;  // at most one reply line and its Enter
};

}  // namespace lampcore
