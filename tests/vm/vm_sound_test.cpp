// SPDX-License-Identifier: MIT
// The real funkelwerk_a on ALSA's virtual cards in the test machine: MIDI
// clock, Stop, Start, Continue and a pad's note sent into a VirMIDI port
// reach the program through the ALSA sequencer; a click track played with
// aplay into one side of the loopback card is captured from the other.
// The lamp trace shows the steps on the beats, the hold, the first step
// after Start and the key of the note.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "guest_program.h"
#include "linux_console.h"
#include "sound_vm.h"

namespace funkelwerk_test {
namespace {

using namespace std::chrono_literals;

std::vector<TimedWrite> writes(GuestVm& vm, const std::string& path) { return guest_trace_writes(vm, path).writes; }

// The times the sender printed, by kind ("beat", "start" ...), in s.
std::multimap<std::string, double> sent_times(const std::string& text)
{
    std::multimap<std::string, double> times;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string kind;
        long long ns = 0;
        if (fields >> kind >> ns)
            times.emplace(kind, static_cast<double>(ns) / 1e9);
    }
    return times;
}

// The threads of the program (its pid in the file) but its own that may
// take a signal of 1 to 31: a signal taken there would not end the wait of
// the program's thread, and a stop would wait for the next step.  Their
// names, and how many threads there are besides the program's own.
std::pair<std::string, int> threads_taking_signals(GuestVm& vm, const std::string& pid_file)
{
    const GuestResult r = vm.run("p=$(cat " + pid_file +
                                 "); for t in /proc/$p/task/*; do [ ${t##*/} = $p ] || "
                                 "echo $(cat $t/comm) $(sed -n 's/^SigBlk:[[:space:]]*//p' $t/status); done");
    std::uint64_t every = 0;
    for (int signo = 1; signo < 32; ++signo)
        if (signo != SIGKILL && signo != SIGSTOP)
            every |= std::uint64_t{1} << (signo - 1);
    std::string taking;
    int others = 0;
    std::istringstream in(r.output);
    for (std::string line; std::getline(in, line);) {
        const std::size_t blank = line.rfind(' ');
        if (blank == std::string::npos)
            continue;
        ++others;
        if ((std::stoull(line.substr(blank + 1), nullptr, 16) & every) != every)
            taking += line.substr(0, blank) + " ";
    }
    return {taking, others};
}

#define BOOT_WITH_SOUND(vm, ...)                                                                                       \
    const VmAssets sound_assets_ = read_vm_assets();                                                                   \
    if (!sound_assets_.skip_reason.empty())                                                                            \
        GTEST_SKIP() << sound_assets_.skip_reason;                                                                     \
    ASSERT_EQ(sound_assets_.failure, "");                                                                              \
    ASSERT_FALSE(sound_modules(sound_assets_).empty()) << "prepare.sh left no sound modules";                          \
    GuestVm vm(sound_assets_,                                                                                          \
               sound_guest_files(sound_assets_, {FUNKELWERK_A, DEFAULT_SIGNALS, MIDI_SENDER, APLAY, CLICK_PLAYER},     \
                                 std::vector<GuestFile>{__VA_ARGS__}));                                                \
    ASSERT_TRUE(vm.booted()) << vm.failure();                                                                          \
    ASSERT_EQ(load_sound(vm, sound_assets_), "")

TEST(SoundInTheVm, MidiClockStopStartAndANoteOfTheMap)
{
    BOOT_WITH_SOUND(vm);
    const std::string port = virmidi_port(vm);
    ASSERT_FALSE(port.empty()) << vm.run("cat /proc/asound/seq/clients").output;
    vm.run("printf 'kanal 10\\nnote 36 taste w\\n' >/tmp/pads.txt");
    GuestProgram program(vm, "funkelwerk_a --bpm 100 --no-interval-prompt --beat midi:" + port +
                                 " --midi-map /tmp/pads.txt --lamps trace:/tmp/program.trace");
    ASSERT_EQ(program.started(), "");
    program.send("n\nq");  // no intro, the chase up
    ASSERT_TRUE(eventually([&] { return writes(vm, "/tmp/program.trace").size() > 3; }, 60s))
        << program.err() << program.out() << vm.run("cat /tmp/program.trace; ps").output;

    // 8 beats at 120 a minute, Stop, 1.5 s, Start, 8 beats, the note, 8 beats.
    const GuestResult sent = vm.run("midi_sender /dev/snd/midiC1D0 start clocks:192:120 stop sleep:1500 start "
                                    "clocks:192:120 note:36 clocks:192:120",
                                    60s);
    ASSERT_EQ(sent.exit_code, 0) << sent.output;
    const auto times = sent_times(sent.output);
    program.signal(15);
    EXPECT_EQ(program.wait_exit(), 143) << program.err();
    EXPECT_EQ(program.err(), "");
    const std::vector<TimedWrite> w = writes(vm, "/tmp/program.trace");

    // The hold: the longest time without a write, about the 1.5 s between
    // Stop and Start (and more than the 0.6 s of the light's own tempo).
    std::size_t gap = 0;
    for (std::size_t i = 1; i < w.size(); ++i)
        if (w[i].t - w[i - 1].t > w[gap].t - (gap ? w[gap - 1].t : w[0].t))
            gap = i;
    ASSERT_GT(gap, 0u);
    const double held = w[gap].t - w[gap - 1].t;
    EXPECT_GT(held, 1.3) << "no hold";
    // After Start the pattern begins at its first step: chase up's lamp 1.
    EXPECT_EQ(w[gap].byte, 1);

    // The first write after Start stands for the Start's first clock; from
    // it, the program's times and the sender's line up.  Every later beat
    // starts a step, within 100 ms: the machine is emulated on a host that
    // may be busy, and 40 ms proved too tight there.  A light at its own
    // tempo (0.6 s against the beats' 0.5 s) drifts 100 ms a beat and fails
    // from the second beat on.
    const auto starts = times.equal_range("start");
    ASSERT_EQ(std::distance(starts.first, starts.second), 2);
    const double second_start = std::next(starts.first)->second;
    const double offset = w[gap].t - second_start;
    int checked = 0;
    for (const auto& [kind, t] : times) {
        if (kind != "beat" || t <= second_start + 0.1)
            continue;
        double best = 1e9;
        for (const TimedWrite& x : w)
            best = std::min(best, std::abs(x.t - offset - t));
        EXPECT_LT(best, 0.1) << "no step at the beat " << t - second_start << " s after Start";
        ++checked;
    }
    EXPECT_GE(checked, 14);
    // The note: chase down (lamp 8 first) from the end of the cycle on.
    const double note = times.find("note")->second + offset;
    bool down = false;
    for (std::size_t i = 0; i + 1 < w.size(); ++i)
        down = down || (w[i].t > note && w[i].byte == 128 && w[i + 1].byte == 64);
    EXPECT_TRUE(down) << "the note's key did not change the pattern";
}

// The words on the console, rows joined by one blank: a notice wrapped
// over rows reads as one line.
std::string console_words(GuestVm& vm)
{
    const std::unique_ptr<lampcore::TerminalEmulator> screen = read_console(vm);
    std::string words;
    for (int row = 1; screen && row <= screen->rows(); ++row) {
        std::istringstream in(screen->row_text(row));
        for (std::string w; in >> w;)
            words += (words.empty() ? "" : " ") + w;
    }
    return words;
}

TEST(SoundInTheVm, APortThatGoesAwayIsToldAndFollowedAgainWhenItComesBack)
{
    BOOT_WITH_SOUND(vm, {LINUX_TERMINFO, "/usr/share/terminfo/l/linux"});
    // A sequencer client of its own sends the clock and ends, as a USB
    // device pulled out; another of the same name comes later.  The
    // program runs with its panel on the Linux console.
    vm.run("midi_sender seq:Taktgeber sleep:3000 start clocks:480:120 >/dev/null 2>&1 & sleep 0.5");
    ASSERT_EQ(start_on_console(vm, "funkelwerk_a --bpm 100 --no-interval-prompt --beat midi:Taktgeber "
                                   "--lamps panel --lamps trace:/tmp/program.trace"),
              "");
    type_keys(vm, {"n", "ret", "q"});
    ASSERT_TRUE(eventually([&] { return writes(vm, "/tmp/program.trace").size() > 3; }, 60s)) << console_words(vm);
    std::string words;
    EXPECT_TRUE(eventually(
        [&] {
            words = console_words(vm);
            return words.find("Takt MIDI Taktgeber: gekoppelt") != std::string::npos;
        },
        60s))
        << words;
    const auto [taking, others] = threads_taking_signals(vm, "/tmp/console.pid");
    EXPECT_GE(others, 1);
    EXPECT_EQ(taking, "") << "threads that take signals";
    // The first sender ends after 3 s and 20 beats; 5 s without it, so
    // that the freewheeling steps are counted over some ten steps, not five.
    ASSERT_TRUE(eventually([&] { return vm.run("pidof midi_sender").exit_code != 0; }, 60s));
    const std::size_t gone = writes(vm, "/tmp/program.trace").size();
    EXPECT_TRUE(eventually(
        [&] {
            words = console_words(vm);
            return words.find("Takt MIDI Taktgeber: frei") != std::string::npos &&
                   words.find("(MIDI-Anschluss 'Taktgeber' ist weg)") != std::string::npos;
        },
        60s))
        << words;
    vm.run("sleep 3");
    const std::size_t before = writes(vm, "/tmp/program.trace").size();
    vm.run("midi_sender seq:Taktgeber sleep:1000 start clocks:480:150 >/dev/null 2>&1 &");
    EXPECT_TRUE(eventually(
        [&] {
            words = console_words(vm);
            return words.find("Takt MIDI Taktgeber: gekoppelt") != std::string::npos &&
                   words.find("ist weg") == std::string::npos;
        },
        60s))
        << words;
    ASSERT_TRUE(eventually([&] { return vm.run("pidof midi_sender").exit_code != 0; }, 60s));
    vm.run("kill $(cat /tmp/console.pid)");
    ASSERT_TRUE(eventually([&] { return vm.run("test -s /tmp/console.rc").exit_code == 0; }, 60s));
    EXPECT_EQ(vm.run("cat /tmp/console.rc").output, "143\n");
    const std::vector<TimedWrite> w = writes(vm, "/tmp/program.trace");
    // Without the port the light went on at 500 ms a step, and after it came
    // back it follows the new tempo: steps of 400 ms (writes at one time,
    // the dark end of a cycle and the next step, count once).
    int freewheel = 0, followed = 0;
    std::string intervals;
    for (std::size_t i = 1; i < w.size(); ++i) {
        const double iv = w[i].t - w[i - 1].t;
        if (iv == 0)
            continue;
        intervals += std::to_string(std::lround(iv * 1000)) + (i + 1 == gone || i + 1 == before ? " | " : " ");
        if (i >= gone && i < before)
            freewheel += std::abs(iv - 0.5) < 0.04;
        else if (i >= before)
            followed += std::abs(iv - 0.4) < 0.04;
    }
    EXPECT_GE(freewheel, 4) << "steps of 500 ms while the port was gone: " << intervals;
    EXPECT_GE(followed, 5) << "steps of 400 ms after it came back: " << intervals;
}

// A run of the program that ends at once: its exit code, and its standard
// output and error together.
GuestResult refused_start(GuestVm& vm, const std::string& options)
{
    return vm.run("funkelwerk_a --lamps trace:/tmp/refused.trace " + options + " </dev/null");
}

TEST(SoundInTheVm, UnusableSourcesAreRefusedAtStartWithWhatThereIs)
{
    BOOT_WITH_SOUND(vm);
    // Another program captures from the loopback's first capture
    // subdevice; one plays big-endian sound into the second pair, so that
    // its capture side can give nothing else.
    vm.run("aplay -C -q -D hw:0,1,0 -t raw -f S16_LE -r 48000 -c 1 /dev/null >/dev/null 2>&1 &");
    vm.run("aplay -q -D hw:0,0,1 -t raw -f S16_BE -r 8000 -c 1 /dev/zero >/dev/null 2>&1 &");
    ASSERT_TRUE(eventually(
        [&] {
            return vm.run("grep -q RUNNING /proc/asound/card0/pcm1c/sub0/status && "
                          "grep -q S16_BE /proc/asound/card0/pcm0p/sub1/hw_params")
                       .exit_code == 0;
        },
        60s));
    const std::string captures = "Aufnahmegeräte: ";
    struct Case {
        std::string options;
        std::vector<std::string> said;
    };
    // clang-format off
    const Case cases[] = {
        {"--beat audio:hw:0,1,0", {"Aufnahmegerät 'hw:0,1,0' ist belegt", captures, "hw:CARD=Loopback,DEV=1"}},
        {"--beat audio:hw:0,1,1", {"Aufnahmegerät 'hw:0,1,1' gibt nur S16_BE", "'plughw:0,1,1' wandelt um", captures}},
        {"--beat audio:hw:5,0", {"kein Aufnahmegerät 'hw:5,0'", captures, "hw:CARD=Loopback,DEV=0"}},
        {"--beat midi:Taktgeber", {"kein MIDI-Anschluss 'Taktgeber'", "MIDI-Anschlüsse: ", "(VirMIDI 1-0)"}},
        {"--beat midi:hw:4,0", {"MIDI-Gerät 'hw:4,0'", "MIDI-Anschlüsse: ", "(VirMIDI 1-0)"}},
    };
    // clang-format on
    for (const Case& c : cases) {
        const GuestResult r = refused_start(vm, c.options);
        EXPECT_EQ(r.exit_code, 2) << c.options << ": " << r.output;
        for (const std::string& text : c.said)
            EXPECT_NE(r.output.find(text), std::string::npos) << c.options << " does not say '" << text << "':\n"
                                                              << r.output;
    }
}

TEST(SoundInTheVm, StepsStartOnTheClicksCapturedFromTheLoopback)
{
    BOOT_WITH_SOUND(vm);
    GuestProgram program(vm, "funkelwerk_a --bpm 100 --no-interval-prompt --beat audio:hw:0,1 "
                             "--lamps trace:/tmp/program.trace");
    ASSERT_EQ(program.started(), "");
    program.send("n\nq");
    ASSERT_TRUE(eventually([&] { return writes(vm, "/tmp/program.trace").size() > 3; }, 60s))
        << program.err() << program.out() << vm.run("cat /tmp/program.trace; ps").output;
    // 40 clicks at 120 a minute, each with the time it leaves the
    // loopback's playback side; the trace's start line puts the lamp writes
    // on the same clock.
    const auto [taking, others] = threads_taking_signals(vm, "/tmp/program.pid");
    EXPECT_GE(others, 1);
    EXPECT_EQ(taking, "") << "threads that take signals";
    const GuestResult played = vm.run("click_player hw:0,0 120 40", 120s);
    ASSERT_EQ(played.exit_code, 0) << played.output;
    program.signal(15);
    EXPECT_EQ(program.wait_exit(), 143) << program.err();
    EXPECT_EQ(program.err(), "");
    const GuestTrace trace = guest_trace_writes(vm, "/tmp/program.trace");
    ASSERT_GT(trace.start_ns, 0);
    std::vector<double> clicks;
    for (const auto& [kind, t] : sent_times(played.output))
        if (kind == "click")
            clicks.push_back(t);
    ASSERT_EQ(clicks.size(), 40u) << played.output;
    // Locked after about 4 s: from the 13th click on, a step starts on
    // each, none more than 100 ms away (a light at its own tempo drifts
    // 100 ms a beat; the machine is emulated on a host that may be busy)
    // and half of them within 10 ms (the benchmark measures the distance).
    std::vector<double> apart;
    for (std::size_t i = 12; i < clicks.size(); ++i) {
        double best = 1e9;
        for (const TimedWrite& x : trace.writes)
            best = std::min(best, std::abs(static_cast<double>(trace.start_ns) / 1e9 + x.t - clicks[i]));
        EXPECT_LT(best * 1000, 100.0) << "click " << i + 1;
        apart.push_back(best * 1000);
    }
    std::sort(apart.begin(), apart.end());
    EXPECT_LT(apart[apart.size() / 2], 10.0) << "the median distance of the steps from the clicks, ms";
}

}  // namespace
}  // namespace funkelwerk_test
