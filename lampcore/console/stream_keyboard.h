// SPDX-License-Identifier: MIT
// Plain standard input as the keyboard: text in the locale's code set
// mapped to code page 437,
// whole lines for prompts, one character per key poll.
#pragma once

#include <optional>
#include <string>

#include "machine/input_arrival.h"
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
    // The descriptor to read and poll.
    int input_fd() const { return arrival_ ? arrival_->fd() : fd_; }

    int fd_;
    bool terminal_;  // known at the start: a hung-up terminal is no tty for isatty
    // A pipe tells of its input's arrival, so that the poll at a step's
    // deadline needs no system call.  Not on a terminal: its hang-up gives
    // no such signal, and only a read sees it.
    std::optional<InputArrival> arrival_;
    std::string buffer_;
    bool ended_ = false;
};

}  // namespace lampcore
