// SPDX-License-Identifier: MIT
// The programs under benchmark, started by the tests' runner on pipes or on
// a pseudo-terminal: their output read as it comes, and the kernel's
// accounting of their CPU time and memory.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <sys/types.h>
#include <vector>

#include "process_runner.h"

namespace bench {

// Monotonic nanoseconds.
std::int64_t now_ns();

// A started program.  The destructor kills and reaps it if it still runs.
class Process {
public:
    // Starts argv[0] (a path) with standard input and output on pipes, or on
    // a new pseudo-terminal of 80 x 25 when on_terminal is true; standard
    // error goes to /dev/null.
    explicit Process(const std::vector<std::string>& argv, bool on_terminal = false);
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    pid_t pid() const { return child_.pid(); }
    // Writes all bytes to the program's input.
    void send(std::string_view bytes);
    // Closes the program's input (not possible on a terminal).
    void close_input();
    // Reads output until it holds the text (from where the last wait ended)
    // or the time is up; true when it came.
    bool wait_for(std::string_view text, std::chrono::milliseconds limit);
    // Reads whatever output is waiting, without waiting.
    void drain();
    // All output so far.
    const std::string& output() const { return out_; }
    // Waits for the end; the exit code (128 + n for signal n), and the usage
    // wait4 gives.
    int wait_exit(rusage& usage) { return child_.wait_exit(usage); }

private:
    // Reads what comes within timeout_ms; false at the end of output.
    bool read_some(int timeout_ms);

    funkelwerk_test::Child child_;
    bool terminal_ = false;
    std::string out_;
    std::size_t seen_ = 0;
};

// The CPU time the kernel's scheduler has charged the process so far, in
// nanoseconds (/proc/PID/schedstat); -1 when it cannot be read.
std::int64_t scheduled_ns(pid_t pid);

// The peak resident memory (/proc/PID/status VmHWM) in KiB; -1 when unknown.
long peak_rss_kib(pid_t pid);

// The p-th percentile (0-100) of values by nearest rank; 0 for none.
double percentile(std::vector<double> values, double p);

}  // namespace bench
