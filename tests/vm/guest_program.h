// SPDX-License-Identifier: MIT
// A program started in the background of the test machine: its keys come
// through a FIFO that stays open until the input is closed, its standard
// output and error go to files, and its exit code is kept.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "guest_vm.h"

namespace funkelwerk_test {

class GuestProgram {
public:
    // The guest needs the program default_signals.
    // Starts the shell command line (a program and its arguments) as NAME;
    // the files are /tmp/NAME.in, .out, .err, .pid and .rc.
    GuestProgram(GuestVm& vm, const std::string& command, const std::string& name = "program");

    const std::string& started() const { return start_answer_; }  // "" when it was started
    void send(const std::string& bytes);
    // The end of input: the FIFO's last writer goes.
    void close_input();
    void signal(int signo);
    // Its exit code (128 + n for signal n), or nothing when still running.
    std::optional<int> wait_exit(std::chrono::milliseconds timeout = std::chrono::seconds(60));
    std::string err();
    std::string out();

private:
    GuestVm& vm_;
    std::string name_;
    std::string start_answer_;
};

// The shell form of bytes for printf: every byte as an octal escape.
std::string printf_escaped(const std::string& bytes);

// The lamp bytes of a trace file in the guest.
std::vector<int> guest_trace(GuestVm& vm, const std::string& path);

}  // namespace funkelwerk_test
