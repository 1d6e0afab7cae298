// SPDX-License-Identifier: MIT
// Running programs to their end, waiting, and the files of the end-to-end tests.
#include "child_process.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace funkelwerk_test {

// Runs a program under test to its end and collects what it left. The input is sent whole and then
// closed, so a program reading to end of file can finish before the wait begins. Further helpers
// split files into lines, own a temporary directory, and combine both for a reference run.
RunResult run_to_end(const std::vector<std::string>& argv, const std::string& input, std::chrono::milliseconds timeout)
{
    Child child(argv);
    child.send(input);
    child.close_input();
    RunResult result;
    result.exit_code = child.wait_exit(timeout);
    result.out = child.out();
    result.err = child.err();
    return result;
}

std::vector<std::string> read_lines(const std::string& path)
{
    std::vector<std::string> lines;
    std::istringstream in(read_file(path));
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

TempDir::TempDir()
{
    char name[] = "/tmp/funkelwerk-test-XXXXXX";
    if (!mkdtemp(name))
        throw std::runtime_error("mkdtemp failed");
    path_ = name;
}

TempDir::~TempDir()
{
    // The overload with an error_code keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::vector<int> reference_bytes(const std::string& program, const std::string& input)
{
    TempDir dir;
    const RunResult run = run_to_end({program, "--virtual-time", "--lamps", "trace:" + dir.file("trace")}, input);
    // A run killed at the timeout has an empty exit code, which also differs from 0 and throws.
    if (run.exit_code != 0)
        throw std::runtime_error("reference run failed: " + run.err);
    return trace_bytes(dir.file("trace"));
}

}  // namespace funkelwerk_test
