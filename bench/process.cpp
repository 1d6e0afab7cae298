// Starting, feeding and measuring the programs under benchmark.
#include "process.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <pty.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace bench {

std::int64_t now_ns()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

namespace {

[[noreturn]] void fail(const std::string& what)
{
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

// In the child: runs argv or ends with 127.
[[noreturn]] void exec_program(const std::vector<std::string>& argv)
{
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0)
        dup2(null, STDERR_FILENO);
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
}

}  // namespace

Process::Process(const std::vector<std::string>& argv, bool on_terminal) : terminal_(on_terminal)
{
    if (on_terminal) {
        winsize size{};
        size.ws_row = 25;
        size.ws_col = 80;
        int master = -1;
        pid_ = forkpty(&master, nullptr, nullptr, &size);
        if (pid_ < 0)
            fail("forkpty");
        if (pid_ == 0) {
            setenv("TERM", "xterm-256color", 1);
            exec_program(argv);
        }
        fcntl(master, F_SETFD, FD_CLOEXEC);
        in_fd_ = out_fd_ = master;
        return;
    }
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0)
        fail("pipe");
    pid_ = fork();
    if (pid_ < 0)
        fail("fork");
    if (pid_ == 0) {
        dup2(in[0], STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        exec_program(argv);
    }
    close(in[0]);
    close(out[1]);
    in_fd_ = in[1];
    out_fd_ = out[0];
}

Process::~Process()
{
    if (!reaped_ && pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (in_fd_ >= 0 && in_fd_ != out_fd_)
        close(in_fd_);
    if (out_fd_ >= 0)
        close(out_fd_);
}

void Process::send(std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = write(in_fd_, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail("write to the program");
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

void Process::close_input()
{
    if (!terminal_ && in_fd_ >= 0) {
        close(in_fd_);
        in_fd_ = -1;
    }
}

bool Process::read_some(int timeout_ms)
{
    pollfd p{out_fd_, POLLIN, 0};
    const int rc = poll(&p, 1, timeout_ms);
    if (rc <= 0)
        return true;
    char buf[65536];
    const ssize_t n = read(out_fd_, buf, sizeof buf);
    if (n <= 0)
        return false;  // a pty gives EIO once the program is gone
    out_.append(buf, static_cast<std::size_t>(n));
    return true;
}

bool Process::wait_for(std::string_view text, std::chrono::milliseconds limit)
{
    const std::int64_t deadline = now_ns() + std::chrono::duration_cast<std::chrono::nanoseconds>(limit).count();
    for (;;) {
        const std::size_t at = out_.find(text, seen_);
        if (at != std::string::npos) {
            seen_ = at + text.size();
            return true;
        }
        const std::int64_t left = deadline - now_ns();
        if (left <= 0 || !read_some(static_cast<int>((left + 999'999) / 1'000'000)))
            return false;
    }
}

void Process::drain()
{
    while (true) {
        const std::size_t before = out_.size();
        if (!read_some(0) || out_.size() == before)
            return;
    }
}

int Process::wait_exit(rusage& usage)
{
    int status = 0;
    while (wait4(pid_, &status, 0, &usage) < 0) {
        if (errno != EINTR)
            fail("wait4");
    }
    reaped_ = true;
    return status;
}

std::int64_t scheduled_ns(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
    long long run = -1;
    if (!(in >> run))
        return -1;
    return run;
}

long peak_rss_kib(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const double rank = std::ceil(p / 100.0 * static_cast<double>(values.size()));
    const std::size_t i = rank < 1 ? 0 : static_cast<std::size_t>(rank) - 1;
    return values[std::min(i, values.size() - 1)];
}

}  // namespace bench
