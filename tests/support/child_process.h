// Child processes for the end-to-end tests: started in a process group of
// their own, fed through a pipe, their output kept in files, and always
// killed and reaped when the object goes, also when a test fails half-way.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace funkelwerk_test {

class Child {
public:
    // Starts argv[0] (a path) with the arguments; stdin is a pipe this object
    // writes to.
    explicit Child(const std::vector<std::string>& argv);
    // Kills the whole process group and reaps the child.
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }
    // Writes to the child's stdin.
    void send(const std::string& text);
    // Closes the child's stdin.
    void close_input();
    // Sends a signal to the child itself.
    void signal(int signo) const;
    // Waits for the child to end; its exit code (128 + n for signal n), or
    // nothing when the time ran out.
    std::optional<int> wait_exit(std::chrono::milliseconds timeout);
    bool running();

    std::string out() const;  // what it wrote to stdout so far
    std::string err() const;  // what it wrote to stderr so far

private:
    pid_t pid_ = -1;
    int input_fd_ = -1;
    std::optional<int> status_;
    std::string out_path_;
    std::string err_path_;
};

// What a finished run left.
struct RunResult {
    std::optional<int> exit_code;  // nothing: killed after the timeout
    std::string out;
    std::string err;
};

// Runs a program to its end with the given input; kills it after the timeout.
RunResult run_to_end(const std::vector<std::string>& argv, const std::string& input,
                     std::chrono::milliseconds timeout = std::chrono::seconds(60));

// Polls a condition every few milliseconds until it holds or the time is up.
bool eventually(const std::function<bool()>& condition,
                std::chrono::milliseconds timeout = std::chrono::seconds(20));

// The whole content of a file ("" when it cannot be read).
std::string read_file(const std::string& path);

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

// The lamp bytes of a trace file, in order.
std::vector<int> trace_bytes(const std::string& path);

// The lamp bytes of a run of the program with the input, in virtual time and
// with only a trace as output: what a run with other outputs must match.
std::vector<int> reference_bytes(const std::string& program, const std::string& input);

}  // namespace funkelwerk_test
