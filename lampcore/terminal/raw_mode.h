// SPDX-License-Identifier: MIT
// The terminal's raw input mode: keys arrive byte by byte, unechoed, with
// Ctrl-C, Ctrl-S and Ctrl-Z as plain bytes; the terminal's quit key
// (Ctrl-\) still sends SIGQUIT.  Restoring takes effect at once
// and keeps typed-ahead input, so a key left unread reaches the shell.
#pragma once

#include <termios.h>

namespace lampcore {

class RawMode {
public:
    // Saves the terminal's mode on fd and switches to raw input.  Throws
    // std::runtime_error when fd is no terminal or refuses the change.
    explicit RawMode(int fd);
    ~RawMode();
    RawMode(const RawMode&) = delete;
    RawMode& operator=(const RawMode&) = delete;

    // Puts the saved mode back (nothing when it is back already).
    void restore() noexcept;

    // Switches to raw input again after the program was stopped and
    // continued; after a restore, the mode found now is the one saved.
    void enter();

    // The mode raw input uses, made from the terminal's own mode.
    static termios raw_from(const termios& original);

private:
    int fd_;
    termios saved_{};
    bool active_ = false;
};

}  // namespace lampcore
