// SPDX-License-Identifier: MIT
// The one way tests, fault tests, benchmarks and the soak start a program:
// standard input on a pipe, a new pseudo-terminal or /dev/null; standard
// output and error into files, pipes, the terminal, /dev/null or left as
// they are; in a process group (or session) of its own that is killed whole
// and reaped when the object goes, also when a test fails half-way.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <sys/types.h>
#include <vector>

namespace funkelwerk_test {

// Where one of the program's standard streams goes.
enum class Stream {
    pipe,      // a pipe to or from this process
    terminal,  // the new pseudo-terminal
    file,      // a file (output and error only)
    null,      // /dev/null
    inherit,   // this process's own
};

struct ChildOptions {
    Stream input = Stream::pipe;
    Stream output = Stream::file;
    Stream error = Stream::file;
    // For Stream::file: the file, made or emptied; "" for a new one under
    // /tmp that goes with the object.
    std::string output_file;
    std::string error_file;
    // The size of the pseudo-terminal, when a stream is on it.
    unsigned short rows = 25;
    unsigned short cols = 80;
    // On a terminal the program leads a session of its own; with this, the
    // terminal becomes its controlling terminal (as a terminal window's is).
    bool controlling_terminal = true;
    // NAME=VALUE set for the program (TERM for a terminal, say).
    std::vector<std::string> env;
    // Signals the program starts with ignored; all others have their default.
    std::vector<int> ignored_signals;
};

// The exit code of a wait status: the program's own, or 128 + n for signal n.
int exit_code_of(int status);

class Child {
public:
    // Starts argv[0] (a path) with the arguments.
    explicit Child(const std::vector<std::string>& argv, const ChildOptions& options = {});
    // Kills the whole process group and reaps the child.
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }
    // This side of the program's input, output and error: a pipe's end or
    // the terminal's master side; -1 for the others.
    int input_fd() const { return input_fd_; }
    int output_fd() const { return output_fd_; }
    int error_fd() const { return error_fd_; }

    // Writes to the program's input; stops quietly when it cannot.
    void send(const std::string& text);
    // Closes this side of the input (a pipe's end, or the terminal's master
    // side: a hang-up).
    void close_input();
    // Sends a signal to the program itself.
    void signal(int signo) const;
    bool running();
    // Waits for the end: the exit code, or nothing when the time ran out.
    std::optional<int> wait_exit(std::chrono::milliseconds timeout);
    // Waits for the end however long it takes: the exit code, and the CPU
    // time and memory the kernel charged the program (wait4).
    int wait_exit(rusage& usage);

    std::string out() const;  // what it wrote to its output file so far
    std::string err() const;  // what it wrote to its error file so far

private:
    pid_t pid_ = -1;
    int input_fd_ = -1;
    int output_fd_ = -1;
    int error_fd_ = -1;
    std::optional<int> status_;
    std::string out_path_;
    std::string err_path_;
    std::vector<std::string> temp_files_;
};

// The whole content of a file ("" when it cannot be read).
std::string read_file(const std::string& path);

}  // namespace funkelwerk_test
