// SPDX-License-Identifier: MIT
// What DMX through olad costs and how it stands up to a lossy network, with
// the real funkelwerk_a and private daemons (tests/outputs/olad_lab.h; as
// root, in network namespaces of its own):
//   - olad's share of a core while the random pattern runs at interval 0,
//     and the frames it recorded;
//   - a lamp held over sACN through a relay that loses datagrams at random,
//     to a second olad: how often the receiver went 2.5 s without a frame
//     (the time after which sACN and Art-Net receivers drop a source), for
//     each repeat rate asked for.
//
//   funkelwerk_ola_bench [--seconds S] [--hold S] [--loss P] [--seed N] [--repeat N]...
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "dmx_network.h"
#include "olad_lab.h"

using namespace std::chrono_literals;
using namespace funkelwerk_test;

namespace {

constexpr auto receiver_timeout = 2500ms;

double cpu_seconds_of(pid_t pid)
{
    // Fields 14 and 15 of /proc/PID/stat: user and system time in ticks;
    // the name in field 2 ends with the last ')'.
    const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    if (stat.empty())
        return 0;
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    for (int n = 3; n <= 15 && fields >> field; ++n)
        if (n >= 14)
            ticks += std::stod(field);
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// olad's processor share while the random pattern runs at interval 0.
bool interval_zero(double seconds)
{
    OladLab lab(1);
    if (!lab.ready()) {
        std::fprintf(stderr, "no private olad: %s%s\n", lab.skip_reason().c_str(), lab.failure().c_str());
        return false;
    }
    DmxRecorder recorder(1);
    if (!recorder.started()) {
        std::fprintf(stderr, "ola_recorder did not start: %s\n", recorder.output().c_str());
        return false;
    }
    Child program({FUNKELWERK_A, "--lamps", "ola"});
    program.send("0\nn\n+");  // interval 0, no intro, the random pattern
    std::this_thread::sleep_for(500ms);
    const double before = cpu_seconds_of(lab.daemon_pid());
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double cpu = cpu_seconds_of(lab.daemon_pid()) - before;
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    program.send("5");
    program.close_input();
    const auto code = program.wait_exit(60s);
    const std::vector<std::string> recorded = recorder.stop();
    std::printf("interval 0, random pattern, %.1f s: olad %.1f %% of a core; %zu frames recorded in all, the last %s\n",
                elapsed, 100 * cpu / elapsed, recorded.size(),
                !recorded.empty() && recorded.back() == dmx_frame(16, 1) ? "the last state" : "NOT the last state");
    return code == 0;
}

// A lamp held for the time over sACN at random loss; prints the silences.
bool lossy_hold(unsigned repeat, double hold, double loss, std::uint32_t seed)
{
    const DmxNetwork network;
    if (!network.failure().empty()) {
        std::fprintf(stderr, "no test network: %s\n", network.failure().c_str());
        return false;
    }
    OladLab sender({1, DmxCarrier::sacn_output, DmxNetwork::sender_address, nullptr});
    OladLab receiver({1, DmxCarrier::sacn_input, DmxNetwork::receiver_address, &network.receiver_side()});
    if (!sender.ready() || !receiver.ready()) {
        std::fprintf(stderr, "no private olads: %s%s%s\n", sender.skip_reason().c_str(), sender.failure().c_str(),
                     receiver.failure().c_str());
        return false;
    }
    LossyRelay relay(network.relay_side(), 5568, "239.255.0.1", random_loss(loss, seed));
    std::unique_ptr<DmxWatcher> watcher;
    network.receiver_side().inside([&] { watcher = std::make_unique<DmxWatcher>(1); });
    if (!relay.failure().empty() || !watcher->ok()) {
        std::fprintf(stderr, "no relay or no watcher: %s\n", relay.failure().c_str());
        return false;
    }
    Child program({FUNKELWERK_A, "--lamps", "ola:1:repeat=" + std::to_string(repeat)});
    program.send("600\nn\n3");  // lamp 3, held
    const std::string lamp3 = dmx_frame(4, 1);
    if (!watcher->pump_until([&] { return !watcher->frames().empty() && watcher->frames().back() == lamp3; }, 20s)) {
        std::fprintf(stderr, "the held lamp never arrived\n");
        return false;
    }
    const auto from = watcher->arrivals().back();
    const std::uint64_t taken_before = relay.taken(), dropped_before = relay.dropped();
    watcher->pump_until([] { return false; },
                        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::duration<double>(hold)));
    const auto to = std::chrono::steady_clock::now();
    int lost_source = 0;
    std::chrono::steady_clock::duration longest{};
    auto last = from;
    for (auto arrival : watcher->arrivals()) {
        if (arrival <= from)
            continue;
        longest = std::max(longest, arrival - last);
        lost_source += arrival - last >= receiver_timeout;
        last = arrival;
    }
    longest = std::max(longest, to - last);
    lost_source += to - last >= receiver_timeout;
    program.close_input();
    const auto code = program.wait_exit(60s);
    std::printf("sACN, %.0f %% loss, a lamp held %.0f s at repeat=%u: %llu of %llu datagrams lost; the receiver lost "
                "the source %d times; longest silence %.2f s\n",
                100 * loss, hold, repeat, static_cast<unsigned long long>(relay.dropped() - dropped_before),
                static_cast<unsigned long long>(relay.taken() - taken_before), lost_source,
                std::chrono::duration<double>(longest).count());
    return code == 0;
}

}  // namespace

int main(int argc, char** argv)
{
    double seconds = 4, hold = 60, loss = 0.2;
    std::uint32_t seed = 1;
    std::vector<unsigned> repeats;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--seconds" && i + 1 < argc)
            seconds = std::max(0.5, std::atof(argv[++i]));
        else if (a == "--hold" && i + 1 < argc)
            hold = std::max(1.0, std::atof(argv[++i]));
        else if (a == "--loss" && i + 1 < argc)
            loss = std::clamp(std::atof(argv[++i]), 0.0, 1.0);
        else if (a == "--seed" && i + 1 < argc)
            seed = static_cast<std::uint32_t>(std::strtoul(argv[++i], nullptr, 10));
        else if (a == "--repeat" && i + 1 < argc)
            repeats.push_back(static_cast<unsigned>(std::max(1, std::atoi(argv[++i]))));
        else {
            std::fprintf(stderr,
                         "usage: %s [--seconds S] [--hold S] [--loss P] [--seed N] [--repeat N]...\n"
                         "  (as root: private olads in network namespaces of their own)\n",
                         argv[0]);
            return 2;
        }
    }
    if (repeats.empty())
        repeats = {4, 1};  // the default, and the once a second of before
    bool ok = interval_zero(seconds);
    for (unsigned repeat : repeats)
        ok = lossy_hold(repeat, hold, loss, seed) && ok;
    return ok ? 0 : 1;
}
