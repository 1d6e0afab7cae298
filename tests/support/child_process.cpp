// Child processes, files and waiting for the end-to-end tests.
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

namespace {

// A new empty file under /tmp for a child's output.
std::string new_output_file()
{
    char name[] = "/tmp/funkelwerk-child-XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0)
        throw std::runtime_error("mkstemp failed");
    close(fd);
    return name;
}

int exit_code_of(int status)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    return 128 + WTERMSIG(status);
}

}  // namespace

Child::Child(const std::vector<std::string>& argv)
{
    // A child that ended must not end the test with SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    out_path_ = new_output_file();
    err_path_ = new_output_file();
    int input[2];
    if (pipe2(input, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_ = fork();
    if (pid_ < 0)
        throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        setpgid(0, 0);
        const int out = open(out_path_.c_str(), O_WRONLY | O_TRUNC);
        const int err = open(err_path_.c_str(), O_WRONLY | O_TRUNC);
        if (out < 0 || err < 0 || dup2(input[0], 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0)
            _exit(127);
        close_range(3, ~0U, 0);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        std::signal(SIGPIPE, SIG_DFL);
        execv(args[0], args.data());
        _exit(127);
    }
    setpgid(pid_, pid_);
    close(input[0]);
    input_fd_ = input[1];
}

Child::~Child()
{
    close_input();
    if (pid_ > 0) {
        kill(-pid_, SIGKILL);
        if (!status_) {
            kill(pid_, SIGKILL);
            int status;
            while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
        }
    }
    unlink(out_path_.c_str());
    unlink(err_path_.c_str());
}

void Child::send(const std::string& text)
{
    std::size_t done = 0;
    while (input_fd_ >= 0 && done < text.size()) {
        const ssize_t n = write(input_fd_, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
}

void Child::close_input()
{
    if (input_fd_ >= 0)
        close(input_fd_);
    input_fd_ = -1;
}

void Child::signal(int signo) const
{
    if (pid_ > 0 && !status_)
        kill(pid_, signo);
}

bool Child::running()
{
    if (status_)
        return false;
    int status;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
        status_ = exit_code_of(status);
        return false;
    }
    return true;
}

std::optional<int> Child::wait_exit(std::chrono::milliseconds timeout)
{
    eventually([this] { return !running(); }, timeout);
    return status_;
}

std::string Child::out() const { return read_file(out_path_); }
std::string Child::err() const { return read_file(err_path_); }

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

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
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
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::vector<int> trace_bytes(const std::string& path)
{
    std::vector<int> bytes;
    for (const std::string& line : read_lines(path)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        long double counts;
        long long ns;
        int byte;
        if (fields >> counts >> ns >> byte)
            bytes.push_back(byte);
    }
    return bytes;
}

std::vector<int> reference_bytes(const std::string& program, const std::string& input)
{
    TempDir dir;
    const RunResult run = run_to_end({program, "--virtual-time", "--lamps", "trace:" + dir.file("trace")}, input);
    if (run.exit_code != 0)
        throw std::runtime_error("reference run failed: " + run.err);
    return trace_bytes(dir.file("trace"));
}

}  // namespace funkelwerk_test
