// SPDX-License-Identifier: MIT
// Input that tells of its own arrival, so that a step deadline can learn
// whether input waits without asking the kernel: the terminal or pipe of
// standard input is opened anew (its own file description, so the flags set
// on it are the program's alone, never those of the shell that shares the
// original) and set to send SIGIO to the thread that watches it whenever
// input arrives; the handler sets a flag (machine/signals.h).  Where that
// cannot be had (another kind of file, no right to open the terminal's
// device again, no /proc, the signal handlers not installed), the original
// descriptor is read and every look says that input may wait: the reader
// then asks the kernel as before.
#pragma once

#include "machine/unique_fd.h"

namespace lampcore {

class InputArrival {
public:
    // Watches fd from the calling thread: ttys and pipes or FIFOs are watched
    // by signal.
    explicit InputArrival(int fd);
    ~InputArrival();
    InputArrival(const InputArrival&) = delete;
    InputArrival& operator=(const InputArrival&) = delete;

    // The descriptor to read and poll: the own one when watched by signal.
    int fd() const { return own_ ? own_.get() : fd_; }
    // Whether arrivals are signalled; false: every look says "may wait".
    bool signalled() const { return own_.get() >= 0; }

    // Whether input may wait, without taking the note: no system call.
    bool may_wait() const;
    // Call right before reading or polling the descriptor: takes the note,
    // and says whether input may wait.  Input that arrives after it is
    // noted anew.
    bool take();
    // After a read that stopped while more input waits (its bound reached).
    void more_waits();

private:
    int fd_;
    UniqueFd own_;
};

}  // namespace lampcore
