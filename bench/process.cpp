// SPDX-License-Identifier: MIT
// Starting, feeding and measuring the programs under benchmark.
#include "process.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace bench {

std::int64_t now_ns()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

namespace {

[[noreturn]] void fail(const std::string& what) { throw std::runtime_error(what + ": " + std::strerror(errno)); }

funkelwerk_test::ChildOptions options_for(bool on_terminal)
{
    using funkelwerk_test::Stream;
    funkelwerk_test::ChildOptions o;
    o.input = on_terminal ? Stream::terminal : Stream::pipe;
    o.output = o.input;
    o.error = Stream::null;
    o.rows = 25;
    o.cols = 80;
    if (on_terminal)
        o.env = {"TERM=xterm-256color"};
    return o;
}

}  // namespace

Process::Process(const std::vector<std::string>& argv, bool on_terminal)
    : child_(argv, options_for(on_terminal)), terminal_(on_terminal)
{
}

void Process::send(std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = write(child_.input_fd(), bytes.data(), bytes.size());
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
    if (!terminal_)
        child_.close_input();
}

bool Process::read_some(int timeout_ms)
{
    pollfd p{child_.output_fd(), POLLIN, 0};
    const int rc = poll(&p, 1, timeout_ms);
    if (rc <= 0)
        return true;
    char buf[65536];
    const ssize_t n = read(child_.output_fd(), buf, sizeof buf);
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
