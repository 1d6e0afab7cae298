// SPDX-License-Identifier: MIT
// Plain standard input as the keyboard: text in the locale's code set
// mapped to code page 437,
// whole lines for prompts, one character per key poll.
#pragma once

#include <string>

#include "machine/keyboard.h"

namespace lampcore {

class StreamKeyboard final : public Keyboard {
public:
    explicit StreamKeyboard(int fd);

    KeyText poll_key() override;
    KeyText read_key() override;
    KeyText read_key_until(std::int64_t deadline_ns) override;
    std::optional<std::string> read_line(std::size_t max_length) override;
    bool pause(std::int64_t ns) override;
    void discard() override;

private:
    // Reads what is there (waiting up to timeout_ms, -1 for ever); false at
    // the end of input.
    bool fill(int timeout_ms);
    // Takes one key from the buffer, if a whole character is there.
    bool take_key(KeyText& key);

    int fd_;
    bool terminal_;  // known at the start: a hung-up terminal is no tty for isatty
    std::string buffer_;
    bool ended_ = false;
};

}  // namespace lampcore
