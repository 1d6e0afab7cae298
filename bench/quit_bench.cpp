// SPDX-License-Identifier: MIT
// How fast the terminal's quit key ends funkelwerk_a in the middle of a
// long step: the program runs the chase at 60000 (100 s a step) on a
// pseudo-terminal, Ctrl-\ is typed, and the time until the program has
// ended (terminal restored, exit code 131) is measured, again and again.
//
//   funkelwerk_quit_bench [--program PATH] [--runs N]
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

#include "process.h"

using namespace std::chrono_literals;
using bench::now_ns;
using bench::Process;

int main(int argc, char** argv)
{
    std::string program = FUNKELWERK_A;
    int runs = 20;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--program" && i + 1 < argc)
            program = argv[++i];
        else if (a == "--runs" && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else {
            std::fprintf(stderr, "usage: %s [--program PATH] [--runs N]\n", argv[0]);
            return 2;
        }
    }
    std::vector<double> ms;
    int wrong_status = 0;
    for (int i = 0; i < runs; ++i) {
        Process p({program}, true);
        if (!p.wait_for("sec.)):", 10s)) {
            std::fprintf(stderr, "run %d: no interval prompt\n", i);
            continue;
        }
        p.send("60000\r");
        p.wait_for("(j/n):", 10s);
        p.send("n\r");
        p.wait_for("Beenden", 10s);
        p.send("q");
        // The chase has started its first step of 100 s.
        std::this_thread::sleep_for(300ms);
        p.drain();
        const std::int64_t t0 = now_ns();
        p.send("\x1c");
        rusage usage{};
        const int status = p.wait_exit(usage);
        const std::int64_t t1 = now_ns();
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 128 + SIGQUIT)
            ++wrong_status;
        ms.push_back(static_cast<double>(t1 - t0) / 1e6);
    }
    if (ms.empty())
        return 1;
    std::sort(ms.begin(), ms.end());
    const auto within = std::count_if(ms.begin(), ms.end(), [](double v) { return v <= 100.0; });
    std::printf("Ctrl-\\ in a step of 100 s, %zu runs: p50 %.2f ms, max %.2f ms; %ld of %zu within 100 ms (target)\n",
                ms.size(), ms[ms.size() / 2], ms.back(), static_cast<long>(within), ms.size());
    std::printf("exit code 131 in %zu of %zu runs\n", ms.size() - static_cast<std::size_t>(wrong_status), ms.size());
    return wrong_status == 0 ? 0 : 1;
}
