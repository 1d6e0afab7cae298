// The terminal's file descriptors: reading what was typed, writing frames,
// the window size, and waiting for input, a timer or a signal.  System call
// failures become exceptions here and nowhere else in the terminal layer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace lampcore {

// Throws std::runtime_error naming what failed and the text of errno.
[[noreturn]] void throw_terminal_error(std::string_view what);

// An owned file descriptor, closed on destruction.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd();

    int get() const { return fd_; }
    int release();

private:
    int fd_ = -1;
};

struct TerminalSize {
    int rows = 25;
    int cols = 80;
    bool operator==(const TerminalSize&) const = default;
};

// The window size of the terminal on fd; 80 x 25 when it reports none.
TerminalSize terminal_size(int fd);

// Appends every byte waiting on fd without blocking.  False when the input
// has ended (end of file or a hung-up terminal).
bool read_waiting(int fd, std::string& into);

// Writes all of data to fd, waiting while the terminal is busy.  A signal
// that interrupts the write is checked for a stop request when
// may_throw_stop is true (StopSignal); otherwise the write goes on.  Waits
// at most wait_limit_ms for the terminal to take more bytes when that is not
// negative.  False when the terminal is gone or the limit was reached.
bool write_all(int fd, std::string_view data, bool may_throw_stop, int wait_limit_ms = -1);

// A CLOCK_MONOTONIC timer descriptor for absolute deadlines.
UniqueFd make_deadline_timer();

// What ended a wait.
struct WaitResult {
    bool input = false;   // the input fd is readable (or hung up)
    bool timer = false;   // the deadline passed
    bool signal = false;  // a handled signal arrived
};

// Waits until input_fd (when not negative) is readable, a signal arrives,
// or the absolute monotonic deadline_ns (when not negative) is reached,
// using timer_fd.  Never reads from input_fd.
WaitResult wait_for_event(int input_fd, int timer_fd, std::int64_t deadline_ns);

}  // namespace lampcore
