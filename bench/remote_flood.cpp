// SPDX-License-Identifier: MIT
// funkelwerk_remote_flood: whether a flood of OSC messages holds up the
// lamp steps.  Runs the real funkelwerk_a twice with --control on loopback,
// chase_up at 10 ms steps for a few seconds: once quiet, once while this
// program sends datagrams to it as fast as it can (interval messages that
// change nothing, and messages for a foreign address).  Prints the step
// timing of both runs from the lamp trace, and how many messages were sent.
//   funkelwerk_remote_flood [--seconds N] [--port P]
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <netinet/in.h>
#include <signal.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "osc_message.h"
#include "process.h"
#include "step_timing.h"

namespace {

struct Run {
    bench::StepTiming timing;
    long sent = 0;
};

Run run(int port, int seconds, bool flood)
{
    const std::string trace = "/tmp/funkelwerk-flood-" + std::to_string(getpid()) + ".trace";
    // 6000 steps a minute: 10 ms a step, 6000 counts.
    bench::Process p({FUNKELWERK_A, "--bpm", "6000", "--no-interval-prompt", "--control", "osc:" + std::to_string(port),
                      "--lamps", "trace:" + trace});
    p.send("n\nq");
    std::atomic<bool> stop{false};
    std::atomic<long> sent{0};
    std::thread sender;
    if (flood)
        sender = std::thread([&] {
            const int s = socket(AF_INET, SOCK_DGRAM, 0);
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_port = htons(static_cast<std::uint16_t>(port));
            inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
            const std::string same = funkelwerk_test::osc_message("/funkelwerk/interval").f(6).bytes();
            const std::string foreign = funkelwerk_test::osc_message("/synth/freq").f(440).bytes();
            while (!stop) {
                const std::string& m = sent % 2 ? same : foreign;
                if (sendto(s, m.data(), m.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) > 0)
                    ++sent;
            }
            close(s);
        });
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    stop = true;
    if (sender.joinable())
        sender.join();
    kill(p.pid(), SIGTERM);
    rusage usage{};
    p.wait_exit(usage);
    Run r;
    r.timing = bench::step_timing(bench::read_trace(trace), 600000.0);
    r.sent = sent;
    std::filesystem::remove(trace);
    return r;
}

void print(const char* name, const Run& r, int seconds)
{
    std::printf("%-6s %6ld steps  error p50 %7.1f us  p99 %7.1f us  max %8.1f us  late max %8.1f us  drift %.2e", name,
                r.timing.steps, r.timing.error_p50_us, r.timing.error_p99_us, r.timing.error_max_us,
                r.timing.late_max_us, r.timing.drift_fraction);
    if (r.sent)
        std::printf("  %ld messages sent (%.0f a second)", r.sent, static_cast<double>(r.sent) / seconds);
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv)
{
    int seconds = 5, port = 47913;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--seconds") == 0)
            seconds = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--port") == 0)
            port = std::atoi(argv[i + 1]);
    }
    std::printf("chase_up at 10 ms steps for %d s, remote control on 127.0.0.1:%d\n", seconds, port);
    print("quiet", run(port, seconds, false), seconds);
    print("flood", run(port, seconds, true), seconds);
}
