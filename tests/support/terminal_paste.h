// SPDX-License-Identifier: MIT
// A paste into a program's terminal: bytes written into the master side of
// its pseudo-terminal as fast as the terminal takes them, from a thread of
// their own, while the test or benchmark watches the program.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <thread>

namespace funkelwerk_test {

class TerminalPaste {
public:
    // Starts writing bytes into master_fd (switched to non-blocking mode).
    TerminalPaste(int master_fd, std::string bytes);
    // Stops writing and waits for the thread.
    ~TerminalPaste();
    TerminalPaste(const TerminalPaste&) = delete;
    TerminalPaste& operator=(const TerminalPaste&) = delete;

    // How many bytes the terminal took so far.  The writing ends when all
    // went in or the terminal is gone (the program ended).
    std::size_t sent() const { return sent_; }

private:
    void run();

    int fd_;
    std::string bytes_;
    std::atomic<std::size_t> sent_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace funkelwerk_test
