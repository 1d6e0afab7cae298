// Runs a program with piped standard input and captured output.
#pragma once

#include <string>
#include <vector>

namespace funkelwerk_test {

struct RunResult {
    int exit_code = -1;  // 128 + signal when killed
    std::string out;
    std::string err;
};

// Runs path with args, writes input to its standard input and closes it,
// and waits at most timeout_s seconds (then kills it).
RunResult run_binary(const std::string& path, const std::vector<std::string>& args, const std::string& input,
                     int timeout_s = 30);

// The whole content of a file ("" when missing).
std::string read_file(const std::string& path);

}  // namespace funkelwerk_test
