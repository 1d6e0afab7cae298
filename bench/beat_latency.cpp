// SPDX-License-Identifier: MIT
// funkelwerk_beat_latency: how late the lamps follow the sound and the MIDI
// clock on the real ALSA drivers, and what capture costs.
//   funkelwerk_beat_latency [--beats N]
// Boots the test machine with ALSA's loopback and VirMIDI cards (the
// assets of the test vm_prepare: run `ctest -R vm_prepare` once) and, inside
// it, where every time is read on the same CLOCK_MONOTONIC:
// - funkelwerk_a captures hw:0,1 (48 kHz, periods of 256 frames) while
//   click_player plays N clicks at 120 a minute into hw:0,0 and prints the
//   time each click leaves the device; the lamp trace gives the write
//   times (its start line puts them on the same clock).  Figures: from the
//   click to the nearest lamp write, p50/p99/max, once locked (from the
//   13th click on).
// - funkelwerk_a follows the clock of VirMIDI port 20:0 while midi_sender
//   writes N beats of MIDI clock at 120 a minute into the raw device and
//   prints the time of each beat's clock byte.  Figures: from that byte to
//   the nearest lamp write, from the 5th beat on.
// - The CPU time of the capture thread ("Aufnahme") and of the MIDI thread
//   over the run, from /proc/PID/task/TID/schedstat, as a share of a core.
// The machine is emulated (TCG): its CPU figures are those of an emulated
// core.  To scale them, the same funkelwerk_a hears a minute of clicks from
// a file (--beat file:, the detector's work alone) on the host and in the
// machine, and the ratio of the two times is printed.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "guest_program.h"
#include "process.h"
#include "sound_vm.h"

namespace {

using namespace std::chrono_literals;
using namespace funkelwerk_test;

// The times (ns) a helper printed after the word.
std::vector<long long> printed_times(const std::string& text, const std::string& word)
{
    std::vector<long long> times;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string w;
        long long ns = 0;
        if (fields >> w >> ns && w == word)
            times.push_back(ns);
    }
    return times;
}

struct ThreadTimes {
    long long thread_ns = -1;  // the thread's time on a CPU
    long long process_ns = -1;
    long long wall_ns = -1;  // CLOCK_MONOTONIC
};

// The named thread's and the whole program's CPU time, and the clock.
ThreadTimes thread_times(GuestVm& vm, const std::string& pid, const std::string& thread)
{
    // Each task's first schedstat field: its time on a CPU in ns.
    const GuestResult r = vm.run("for t in /proc/" + pid +
                                 "/task/*; do echo $(cat $t/comm) $(cut -d' ' -f1 $t/schedstat); "
                                 "done; echo clock $(clock_now)");
    ThreadTimes t;
    t.process_ns = 0;
    std::istringstream in(r.output);
    for (std::string line; std::getline(in, line);) {
        const std::size_t blank = line.rfind(' ');
        if (blank == std::string::npos)
            continue;
        const std::string name = line.substr(0, blank);
        const long long ns = std::atoll(line.c_str() + blank + 1);
        if (name == "clock") {
            t.wall_ns = ns;
            continue;
        }
        t.process_ns += ns;
        if (name == thread)
            t.thread_ns = ns;
    }
    return t;
}

struct Run {
    std::string pid;
    ThreadTimes before, after;
    std::vector<long long> events;  // the true times
    GuestTrace trace;
    std::string played;  // what the helper printed
};

// Starts funkelwerk_a with the beat source, lets the helper play, and
// reads what happened.
Run run_one(GuestVm& vm, const std::string& name, const std::string& source, const std::string& thread,
            const std::string& player, const std::string& word)
{
    Run run;
    const std::string trace = "/tmp/" + name + ".trace";
    GuestProgram program(vm, "funkelwerk_a --bpm 100 --no-interval-prompt --beat " + source + " --lamps trace:" + trace,
                         name);
    if (!program.started().empty()) {
        std::fprintf(stderr, "%s\n", program.started().c_str());
        std::exit(1);
    }
    program.send("n\nq");
    if (!eventually([&] { return guest_trace_writes(vm, trace).writes.size() > 3; }, 60s)) {
        std::fprintf(stderr, "funkelwerk_a does not run: %s\n", program.err().c_str());
        std::exit(1);
    }
    run.pid = vm.run("cat /tmp/" + name + ".pid").output;
    run.pid = run.pid.substr(0, run.pid.find_first_of("\r\n"));
    run.before = thread_times(vm, run.pid, thread);
    const GuestResult played = vm.run(player + " 2>&1; cat /proc/asound/card0/pcm1c/sub0/hw_params", 600s);
    run.after = thread_times(vm, run.pid, thread);
    program.signal(15);
    program.wait_exit();
    run.events = printed_times(played.output, word);
    run.played = played.output;
    run.trace = guest_trace_writes(vm, trace);
    return run;
}

// From each event (from the skip-th on) to the nearest lamp write, in ms;
// events without a write within a quarter of the beat are counted apart.
void print_latency(const char* what, const Run& run, std::size_t skip, double beat_s)
{
    std::vector<double> late, apart;
    int missed = 0;
    for (std::size_t i = skip; i < run.events.size(); ++i) {
        double best = 1e9;
        for (const TimedWrite& w : run.trace.writes) {
            const double d =
                static_cast<double>(run.trace.start_ns) / 1e9 + w.t - static_cast<double>(run.events[i]) / 1e9;
            if (std::abs(d) < std::abs(best))
                best = d;
        }
        if (std::abs(best) > beat_s / 4) {
            ++missed;
            continue;
        }
        late.push_back(best * 1000);
        apart.push_back(std::abs(best) * 1000);
    }
    std::printf("%-28s %5zu %7.2f %7.2f %7.2f %7.2f %7.2f %6d\n", what, late.size(), bench::percentile(late, 50),
                bench::percentile(late, 99), late.empty() ? 0.0 : *std::max_element(late.begin(), late.end()),
                bench::percentile(apart, 99), apart.empty() ? 0.0 : *std::max_element(apart.begin(), apart.end()),
                missed);
}

void print_cpu(const char* what, const Run& run)
{
    const double wall = static_cast<double>(run.after.wall_ns - run.before.wall_ns);
    if (run.before.thread_ns < 0 || run.after.thread_ns < 0 || wall <= 0) {
        std::printf("%-28s (no thread found)\n", what);
        return;
    }
    std::printf("%-28s %8.2f s %8.3f %% %8.3f %%\n", what, wall / 1e9,
                100.0 * static_cast<double>(run.after.thread_ns - run.before.thread_ns) / wall,
                100.0 * static_cast<double>(run.after.process_ns - run.before.process_ns) / wall);
}

}  // namespace

// Nanoseconds funkelwerk_a takes to hear the track (a minute of clicks)
// under virtual time, in the machine and on the host.
std::pair<double, double> emulation_factor(GuestVm& vm, const std::string& track)
{
    const std::string list = "printf 'q 1s\\neinmal\\n' >/tmp/list.txt";
    const std::string run = " --virtual-time --playlist /tmp/list.txt --beat file:";
    const GuestResult guest = vm.run(list + "; a=$(clock_now); funkelwerk_a" + run +
                                         "/srv/click.wav </dev/null >/dev/null; echo $(($(clock_now) - a))",
                                     600s);
    const auto started = std::chrono::steady_clock::now();
    std::system((list + "; " + FUNKELWERK_A + run + track + " </dev/null >/dev/null").c_str());
    const double host = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - started).count();
    return {std::atof(guest.output.c_str()), host};
}

int main(int argc, char** argv)
{
    int beats = 120;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--beats") == 0 && i + 1 < argc) {
            beats = std::atoi(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: funkelwerk_beat_latency [--beats N]\n");
            return 2;
        }
    }
    const VmAssets assets = read_vm_assets();
    if (!assets.skip_reason.empty() || !assets.failure.empty()) {
        std::fprintf(stderr, "funkelwerk_beat_latency: %s%s (run `ctest -R vm_prepare` first)\n",
                     assets.skip_reason.c_str(), assets.failure.c_str());
        return 1;
    }
    TempDir dir;
    const std::string track = dir.file("click.wav");
    if (std::system(("sox -D -n -r 48000 -c 1 -b 16 " + track +
                     " synth 0.02 sine 1500 fade q 0 0.02 0.018 vol 0.7 pad 0 0.48 repeat 119")
                        .c_str()) != 0) {
        std::fprintf(stderr, "funkelwerk_beat_latency: sox could not make the track (Debian: sox)\n");
        return 1;
    }
    GuestVm vm(assets, sound_guest_files(assets, {FUNKELWERK_A, DEFAULT_SIGNALS, MIDI_SENDER, CLICK_PLAYER, CLOCK_NOW},
                                         {{track, "/srv/click.wav"}}));
    if (!vm.booted()) {
        std::fprintf(stderr, "funkelwerk_beat_latency: %s\n", vm.failure().c_str());
        return 1;
    }
    if (const std::string failed = load_sound(vm, assets); !failed.empty()) {
        std::fprintf(stderr, "funkelwerk_beat_latency: %s\n", failed.c_str());
        return 1;
    }
    const std::string port = virmidi_port(vm);
    const std::string n = std::to_string(beats);

    const Run audio = run_one(vm, "audio", "audio:hw:0,1", "Aufnahme", "click_player hw:0,0 120 " + n, "click");
    const Run midi =
        run_one(vm, "midi", "midi:" + port, "MIDI-Eingang",
                "midi_sender /dev/snd/midiC1D0 start clocks:" + std::to_string(beats * 24) + ":120", "beat");

    std::printf("beat latency on the test machine's ALSA drivers (emulated), %d beats at 120/min\n", beats);
    std::istringstream params(audio.played);
    for (std::string line; std::getline(params, line);)
        if (line.rfind("rate:", 0) == 0 || line.rfind("period_size:", 0) == 0 || line.rfind("format:", 0) == 0)
            std::printf("  capture %s\n", line.c_str());
    std::printf("%-28s %5s %7s %7s %7s %7s %7s %6s\n", "ms from the event to the step", "beats", "p50", "p99", "max",
                "|p99|", "|max|", "missed");
    print_latency("click in the loopback", audio, 12, 0.5);
    print_latency("MIDI clock byte", midi, 4, 0.5);
    std::printf("%-28s %10s %10s %10s\n", "CPU", "over", "thread", "program");
    print_cpu("capture and detection", audio);
    print_cpu("MIDI input", midi);
    // The sender sleeps to each clock's deadline: how late it wakes is the
    // emulated machine's own timing, which the steps share.
    const std::vector<long long> due = printed_times(midi.played, "due");
    std::vector<double> woke;
    for (std::size_t i = 0; i < std::min(due.size(), midi.events.size()); ++i)
        woke.push_back(static_cast<double>(midi.events[i] - due[i]) / 1e6);
    std::printf("the sender's own wake-up after its deadlines, ms: p50 %.2f p99 %.2f max %.2f\n",
                bench::percentile(woke, 50), bench::percentile(woke, 99),
                woke.empty() ? 0.0 : *std::max_element(woke.begin(), woke.end()));
    const auto [guest_ns, host_ns] = emulation_factor(vm, track);
    std::printf("a minute of clicks through the detector: %.2f s in the machine, %.2f s on the host (%.1f x)\n",
                guest_ns / 1e9, host_ns / 1e9, host_ns > 0 ? guest_ns / host_ns : 0.0);
    return 0;
}
