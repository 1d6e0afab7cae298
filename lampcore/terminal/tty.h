// SPDX-License-Identifier: MIT
// The terminal's file descriptors: reading what was typed, writing frames,
// the window size, and waiting for input, a timer or a signal.  System call
// failures become exceptions here and nowhere else in the terminal layer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "machine/unique_fd.h"

namespace lampcore {

// Throws std::runtime_error naming what failed and the text of errno.
[[noreturn]] void throw_terminal_error(std::string_view what);

struct TerminalSize {
    int rows = 25;
    int cols = 80;
    bool operator==(const TerminalSize&) const = default;
};

// The window size of the terminal on fd; 80 x 25 when it reports none.
TerminalSize terminal_size(int fd);

// Appends the bytes waiting on fd, at most max_bytes, without blocking.
// False when the input has ended (end of file or a hung-up terminal).
bool read_waiting(int fd, std::string& into, std::size_t max_bytes);

// The terminal on fd, opened for writing without ever blocking: the device
// opened anew, so that the non-blocking mode is this description's own and
// standard input and output (and the shell that shares them) keep theirs.
// Where the terminal cannot be opened again (no right to its device), fd
// itself is switched to non-blocking mode until this object goes.
class NonBlockingOutput {
public:
    explicit NonBlockingOutput(int fd);
    ~NonBlockingOutput();
    NonBlockingOutput(const NonBlockingOutput&) = delete;
    NonBlockingOutput& operator=(const NonBlockingOutput&) = delete;

    int fd() const { return own_.get() >= 0 ? own_.get() : shared_fd_; }

private:
    UniqueFd own_;
    int shared_fd_ = -1;
    int shared_flags_ = -1;  // the flags to put back on shared_fd_
};

// Writes what fd takes of data at once, without waiting.  The number of
// bytes written (0 when the terminal is full), or -1 when the terminal is
// gone.
long write_some(int fd, std::string_view data);

// Writes all of data to fd, waiting at most wait_limit_ms at a time for the
// terminal to take more.  False when the terminal is gone or the limit was
// reached.
bool write_all(int fd, std::string_view data, int wait_limit_ms);

// A CLOCK_MONOTONIC timer descriptor for absolute deadlines.
UniqueFd make_deadline_timer();

// What ended a wait.
struct WaitResult {
    bool input = false;   // the input fd is readable (or hung up)
    bool output = false;  // the output fd takes bytes again (or is gone)
    bool timer = false;   // the deadline passed
    bool signal = false;  // a handled signal arrived
};

// Waits until input_fd (when not negative) is readable, output_fd (when
// not negative) is writable, a signal arrives, or the absolute monotonic
// deadline_ns (when not negative) is reached, using timer_fd (set anew for
// each wait, which clears what an earlier one left; never read).  Never reads
// from input_fd.
WaitResult wait_for_event(int input_fd, int output_fd, int timer_fd, std::int64_t deadline_ns);

}  // namespace lampcore
