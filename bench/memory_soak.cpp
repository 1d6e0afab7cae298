// SPDX-License-Identifier: MIT
// funkelwerk_memory_soak: whether the memory of funkelwerk_a stays flat
// under input that never stops.  Three runs side by side, in real time
// with steps of 10 ms, each for the same seconds:
//   osc flood     --control on loopback, /funkelwerk/key q sent as fast
//                 as one thread can send it;
//   stdin --tap   --tap, and "q" written to standard input as fast as the
//                 program takes it;
//   playlist --tap  --tap and a playlist of two entries of 1 ms each.
// Every second it reads each program's resident memory (VmRSS); it prints
// the memory at some of those seconds, the peak (VmHWM), the growth from
// the fifth second to the last, and how much input went in.  It exits 1
// when a program ended early.
//   funkelwerk_memory_soak [--seconds N] [--port P] [--program PATH]
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "osc_message.h"
#include "process.h"

namespace {

// A field of /proc/PID/status in KiB; -1 when the process is gone.
long status_kib(pid_t pid, const std::string& field)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.compare(0, field.size() + 1, field + ":") == 0)
            return std::atol(line.c_str() + field.size() + 1);
    return -1;
}

struct Run {
    const char* name;
    std::unique_ptr<funkelwerk_test::Child> child;
    std::vector<long> rss_kib;  // one a second
    long peak_kib = -1;
    std::atomic<long> input{0};  // messages sent or bytes written
    const char* input_unit = "";
    std::thread feeder;
};

std::unique_ptr<funkelwerk_test::Child> start(const std::vector<std::string>& argv)
{
    funkelwerk_test::ChildOptions o;
    o.input = funkelwerk_test::Stream::pipe;
    o.output = funkelwerk_test::Stream::null;
    o.error = funkelwerk_test::Stream::null;
    auto child = std::make_unique<funkelwerk_test::Child>(argv, o);
    child->send("n\n");  // no intro
    return child;
}

}  // namespace

int main(int argc, char** argv)
{
    int seconds = 30, port = 47914;
    std::string program = FUNKELWERK_A;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--seconds") == 0)
            seconds = std::max(6, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--port") == 0)
            port = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--program") == 0)
            program = argv[i + 1];
    }
    const std::filesystem::path list =
        std::filesystem::temp_directory_path() / ("funkelwerk-memory-soak-" + std::to_string(getpid()) + ".list");
    std::ofstream(list) << "q 1ms\ne 1ms\n";
    const std::vector<std::string> fast = {"--bpm", "6000", "--no-interval-prompt"};
    std::atomic<bool> stop{false};

    Run runs[3];
    runs[0].name = "osc flood";
    runs[0].input_unit = "messages";
    {
        std::vector<std::string> a = {program, "--control", "osc:" + std::to_string(port)};
        a.insert(a.end(), fast.begin(), fast.end());
        runs[0].child = start(a);
    }
    runs[0].feeder = std::thread([&, r = &runs[0]] {
        const int s = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<std::uint16_t>(port));
        inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
        const std::string m = funkelwerk_test::osc_message("/funkelwerk/key").s("q").bytes();
        while (!stop)
            if (sendto(s, m.data(), m.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) > 0)
                ++r->input;
        close(s);
    });

    runs[1].name = "stdin --tap";
    runs[1].input_unit = "bytes";
    {
        std::vector<std::string> a = {program, "--tap"};
        a.insert(a.end(), fast.begin(), fast.end());
        runs[1].child = start(a);
    }
    runs[1].feeder = std::thread([&, r = &runs[1]] {
        const int fd = r->child->input_fd();
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        const std::string keys(4096, 'q');
        while (!stop) {
            pollfd p{fd, POLLOUT, 0};
            if (poll(&p, 1, 100) <= 0)
                continue;
            const ssize_t n = write(fd, keys.data(), keys.size());
            if (n > 0)
                r->input += n;
            else if (errno != EAGAIN && errno != EINTR)
                return;
        }
    });

    runs[2].name = "playlist --tap";
    runs[2].input_unit = "";
    runs[2].child = start({program, "--tap", "--playlist", list.string(), "--bpm", "6000"});

    bool all_ran = true;
    for (int t = 1; t <= seconds; ++t) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        for (Run& r : runs) {
            const long rss = status_kib(r.child->pid(), "VmRSS");
            r.rss_kib.push_back(rss);
            if (rss >= 0)
                r.peak_kib = status_kib(r.child->pid(), "VmHWM");
        }
    }
    stop = true;
    for (Run& r : runs) {
        if (r.feeder.joinable())
            r.feeder.join();
        all_ran = all_ran && r.child->running();
    }

    std::printf("funkelwerk_a, real time, steps of 10 ms, %d s; resident memory (VmRSS) in KiB\n", seconds);
    std::printf("%-16s", "second");
    std::vector<int> shown;
    for (const int t : {1, 2, 5, 10, 20, 30, 60, 120, 300, 600})
        if (t < seconds)
            shown.push_back(t);
    shown.push_back(seconds);
    for (const int t : shown)
        std::printf(" %8d", t);
    std::printf(" %10s %14s  %s\n", "VmHWM", "from 5 s", "input");
    for (const Run& r : runs) {
        std::printf("%-16s", r.name);
        for (const int t : shown)
            std::printf(" %8ld", r.rss_kib[static_cast<std::size_t>(t - 1)]);
        const long growth = r.rss_kib.back() - r.rss_kib[4];
        std::printf(" %10ld %+11ld KiB  ", r.peak_kib, growth);
        if (*r.input_unit)
            std::printf("%ld %s (%.0f a second)", r.input.load(), r.input_unit,
                        static_cast<double>(r.input.load()) / seconds);
        std::printf("%s\n", r.rss_kib.back() < 0 ? "  (ended early)" : "");
    }
    std::filesystem::remove(list);
    return all_ran ? 0 : 1;
}
