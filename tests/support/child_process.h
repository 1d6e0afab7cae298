// SPDX-License-Identifier: MIT
// What the end-to-end tests do with the programs they start (process_runner.h):
// running one to its end, waiting for a condition, temporary directories and
// the files the programs leave.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "eventually.h"
#include "process_runner.h"
#include "trace_reader.h"

namespace funkelwerk_test {

// What a finished run left.
struct RunResult {
    std::optional<int> exit_code;  // nothing: killed after the timeout
    std::string out;
    std::string err;
};

// Runs a program to its end with the given input; kills it after the timeout.
RunResult run_to_end(const std::vector<std::string>& argv, const std::string& input,
                     std::chrono::milliseconds timeout = std::chrono::seconds(60));

// The lines of a file without their line ends.
std::vector<std::string> read_lines(const std::string& path);

// A directory under /tmp that is removed with all it holds.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// The lamp bytes of a run of the program with the input, in virtual time and
// with only a trace as output: what a run with other outputs must match.
std::vector<int> reference_bytes(const std::string& program, const std::string& input);

}  // namespace funkelwerk_test
