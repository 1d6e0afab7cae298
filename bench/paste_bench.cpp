// SPDX-License-Identifier: MIT
// A paste into the terminal of funkelwerk_a: how long the program takes to
// take it, how long the lamps stand still meanwhile, and how long a SIGTERM
// sent in the middle of it takes to end the program.
//
// Each size runs twice on a pseudo-terminal (standard output into a file).
// First the random pattern runs at 1.67 ms steps with a trace, and
// SIZE - 1 bytes of 'x' (no command: each switches the lamps off) and an
// 's' are pasted as fast as the terminal takes them; "taken" is the time
// until the speed prompt shows, "longest lamp gap" the longest time between
// two lamp writes of the trace.  Then the same paste into the menu, with
// SIGTERM once half of it went in; "SIGTERM" is the time until the program
// ended (exit code 143).  A run that takes longer than the limit is killed
// and shown as "> LIMIT".
//
//   funkelwerk_paste_bench [--program PATH] [--sizes 64K,1M,8M] [--limit SECONDS]
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "eventually.h"
#include "process.h"
#include "terminal_paste.h"
#include "trace_reader.h"

using namespace std::chrono_literals;
using bench::now_ns;
using funkelwerk_test::Child;
using funkelwerk_test::ChildOptions;
using funkelwerk_test::Stream;
using funkelwerk_test::TerminalPaste;

namespace {

// Waits for done() to hold, looking every millisecond: the figures are
// times.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    return funkelwerk_test::eventually(done, limit, 1ms);
}

std::size_t count_of(const std::string& text, const std::string& what)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// The longest time between two lamp writes of a trace, in ms.
double longest_gap_ms(const std::string& trace)
{
    std::int64_t last = -1, longest = 0;
    for (const funkelwerk_test::TraceWrite& w : funkelwerk_test::read_trace(trace)) {
        if (last >= 0)
            longest = std::max(longest, w.ns - last);
        last = w.ns;
    }
    return static_cast<double>(longest) / 1e6;
}

std::unique_ptr<Child> start(const std::string& program, const std::vector<std::string>& args)
{
    ChildOptions o;
    o.input = Stream::terminal;
    o.env = {"TERM=xterm-256color"};
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    auto c = std::make_unique<Child>(argv, o);
    if (!wait_until([&] { return c->out().find("sec.)):") != std::string::npos; }, 10s))
        return nullptr;
    c->send("1\rn\r");
    if (!wait_until([&] { return c->out().find("Beenden") != std::string::npos; }, 10s))
        return nullptr;
    return c;
}

std::string seconds(double s, double limit)
{
    return s < 0 ? "> " + std::to_string(static_cast<int>(limit)) + " s" : std::to_string(s).substr(0, 5) + " s";
}

std::size_t parse_size(const std::string& word)
{
    char* end = nullptr;
    std::size_t n = std::strtoull(word.c_str(), &end, 10);
    if (*end == 'K' || *end == 'k')
        n <<= 10;
    else if (*end == 'M' || *end == 'm')
        n <<= 20;
    return n;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string program = FUNKELWERK_A;
    std::vector<std::size_t> sizes = {64 << 10, 1 << 20, 8 << 20};
    double limit = 120;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--program" && i + 1 < argc) {
            program = argv[++i];
        } else if (a == "--sizes" && i + 1 < argc) {
            sizes.clear();
            std::istringstream words(argv[++i]);
            for (std::string w; std::getline(words, w, ',');)
                sizes.push_back(parse_size(w));
        } else if (a == "--limit" && i + 1 < argc) {
            limit = std::max(1.0, std::atof(argv[++i]));
        } else {
            std::fprintf(stderr, "usage: %s [--program PATH] [--sizes 64K,1M,8M] [--limit SECONDS]\n", argv[0]);
            return 2;
        }
    }
    const auto limit_ms = std::chrono::milliseconds(static_cast<long long>(limit * 1000));
    char dir_template[] = "/tmp/funkelwerk-paste-XXXXXX";
    const std::string dir = mkdtemp(dir_template);
    const std::string trace = dir + "/trace";
    int failures = 0;
    std::printf("%-8s %-10s %-18s %-10s\n", "paste", "taken", "longest lamp gap", "SIGTERM");
    for (const std::size_t size : sizes) {
        std::string bytes(size - 1, 'x');
        bytes += 's';
        double taken = -1, gap = -1, stop = -1;
        if (auto c = start(program, {"--lamps", "trace:" + trace})) {
            c->send("+");
            std::this_thread::sleep_for(300ms);
            const std::int64_t t0 = now_ns();
            TerminalPaste paste(c->input_fd(), bytes);
            if (wait_until([&] { return count_of(c->out(), "sec.)):") >= 2; }, limit_ms))
                taken = static_cast<double>(now_ns() - t0) / 1e9;
            c->signal(SIGKILL);
            c->wait_exit(10s);
            gap = longest_gap_ms(trace);
        }
        if (auto c = start(program, {"--lamps", "none"})) {
            TerminalPaste paste(c->input_fd(), bytes);
            if (wait_until([&] { return paste.sent() >= size / 2; }, limit_ms)) {
                const std::int64_t t0 = now_ns();
                c->signal(SIGTERM);
                const auto code = c->wait_exit(limit_ms);
                if (code) {
                    stop = static_cast<double>(now_ns() - t0) / 1e9;
                    failures += *code != 128 + SIGTERM;
                }
            }
        }
        const std::string name =
            size >= (1u << 20) ? std::to_string(size >> 20) + " MiB" : std::to_string(size >> 10) + " KiB";
        std::printf("%-8s %-10s %-18s %-10s\n", name.c_str(), seconds(taken, limit).c_str(),
                    gap < 0 ? "?" : (std::to_string(gap).substr(0, 6) + " ms").c_str(), seconds(stop, limit).c_str());
        std::fflush(stdout);
    }
    unlink(trace.c_str());
    rmdir(dir.c_str());
    return failures == 0 ? 0 : 1;
}
