// SPDX-License-Identifier: MIT
// The real funkelwerk_a against a real, private olad: the DMX values the
// daemon receives for a pattern run, the start without a daemon, a daemon
// that dies in the middle of a run and comes back, a universe without an
// output and one patched during the run, and the priority of the source.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <regex>

#include "child_process.h"
#include "olad_lab.h"
#include "pty_session.h"

namespace funkelwerk_test {
namespace {

using namespace std::chrono_literals;

#define LAB_OR_SKIP(lab)                                                                                               \
    do {                                                                                                               \
        if (!(lab).skip_reason().empty())                                                                              \
            GTEST_SKIP() << (lab).skip_reason();                                                                       \
        ASSERT_TRUE((lab).ready()) << (lab).failure();                                                                 \
    } while (false)

std::vector<std::string> frames_of(const std::vector<int>& bytes, unsigned first_channel)
{
    std::vector<std::string> frames;
    for (int byte : bytes)
        frames.push_back(dmx_frame(byte, first_channel));
    return frames;
}

// True when every received frame is a written state, in the order written:
// the output may leave states out (the rate), and send one again (the
// keep-alive), but never invents one or goes back.
bool in_written_order(const std::vector<std::string>& received, const std::vector<std::string>& written)
{
    std::size_t at = 0;
    for (const std::string& frame : received) {
        const auto found = std::find(written.begin() + static_cast<long>(at), written.end(), frame);
        if (found == written.end())
            return false;
        at = static_cast<std::size_t>(found - written.begin());
    }
    return true;
}

TEST(OlaEndToEnd, PatternRunArrivesAsDmxValues)
{
    struct Case {
        const char* spec;
        unsigned universe;
        unsigned first_channel;
    };
    constexpr Case cases[] = {{"ola", 1, 1}, {"ola:3:5", 3, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spec);
        OladLab lab(c.universe);
        LAB_OR_SKIP(lab);
        DmxWatcher watcher(c.universe);
        ASSERT_TRUE(watcher.ok()) << lab.daemon_output();
        TempDir dir;
        const RunResult run =
            run_to_end({FUNKELWERK_A, "--virtual-time", "--lamps", c.spec, "--lamps", "trace:" + dir.file("trace")},
                       "600\nj\nabcdefghijkl");
        ASSERT_EQ(run.exit_code, 0) << run.err;
        EXPECT_EQ(run.err, "");
        const std::vector<int> traced = trace_bytes(dir.file("trace"));
        ASSERT_GT(traced.size(), 60u);
        const std::vector<std::string> written = frames_of(traced, c.first_channel);
        // The run takes next to no time: the rate lets through a few states,
        // whichever is the latest when a frame is due, and the last.
        EXPECT_TRUE(watcher.pump_until([&] {
            return !watcher.frames().empty() && watcher.frames().back() == written.back();
        })) << ::testing::PrintToString(watcher.frames());
        EXPECT_TRUE(in_written_order(watcher.frames(), written)) << ::testing::PrintToString(watcher.frames());
    }
}

TEST(OlaEndToEnd, NoDaemonEndsTheStart)
{
    // Best in a network of its own; else the machine's loopback will do when
    // no daemon listens there.
    const std::string skip = enter_private_network();
    if (!skip.empty() && rpc_port_taken())
        GTEST_SKIP() << skip << "; and 127.0.0.1:9010 is taken on this machine";
    const RunResult run = run_to_end({FUNKELWERK_A, "--virtual-time", "--lamps", "ola:2"}, "600\nn\n");
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.out, "") << "the screen must stay untouched";
    EXPECT_EQ(run.err, "funkelwerk_a: kein OLA-Dienst auf 127.0.0.1:9010 (Connection refused): olad starten "
                       "(sudo service olad start) und das Universum 2 einem DMX-Ausgang zuordnen (ola_patch)\n");
}

TEST(OlaEndToEnd, DaemonKilledInTheRunAndBackGetsTheLatestState)
{
    OladLab lab(1);
    LAB_OR_SKIP(lab);
    auto watcher = std::make_unique<DmxWatcher>(1);
    ASSERT_TRUE(watcher->ok()) << lab.daemon_output();
    TempDir dir;
    Child program({FUNKELWERK_A, "--virtual-time", "--lamps", "ola", "--lamps", "trace:" + dir.file("trace")});
    // No intro; "3" lights lamp 3 and waits for the next key.
    program.send("600\nn\n3");
    ASSERT_TRUE(watcher->pump_until([&] {
        return !watcher->frames().empty() && watcher->frames().back() == dmx_frame(4, 1);
    })) << ::testing::PrintToString(watcher->frames());

    watcher.reset();
    lab.stop(SIGKILL);
    // "5" lights lamp 5 while the daemon is gone: the program goes on.
    program.send("5");
    ASSERT_TRUE(eventually([&] {
        const std::vector<int> bytes = trace_bytes(dir.file("trace"));
        return !bytes.empty() && bytes.back() == 16;
    }));
    ASSERT_TRUE(program.running());

    // Back: the latest state arrives without another key.
    ASSERT_TRUE(lab.start()) << lab.failure();
    watcher = std::make_unique<DmxWatcher>(1);
    ASSERT_TRUE(watcher->ok()) << lab.daemon_output();
    EXPECT_TRUE(eventually([&] { return watcher->fetch() == dmx_frame(16, 1); }))
        << ::testing::PrintToString(watcher->fetch());

    // And streaming goes on: one cycle of the chase, then the input ends.
    program.send("q");
    program.close_input();
    ASSERT_EQ(program.wait_exit(60s), 0) << program.err();
    // The end tells the loss (the sanitizer build's leak checker may add its
    // own lines after it).
    const std::string told = program.err().substr(0, program.err().find('\n'));
    EXPECT_TRUE(std::regex_match(told, std::regex("funkelwerk_a: olad war 1-mal nicht erreichbar und kam wieder "
                                                  "\\(Universum 1, zusammen [0-9]+,[0-9] s ohne DMX\\)")))
        << program.err();
    const std::vector<int> traced = trace_bytes(dir.file("trace"));
    ASSERT_EQ(traced, reference_bytes(FUNKELWERK_A, "600\nn\n35q"));
    const auto lamp5 = std::find(traced.begin(), traced.end(), 16);
    ASSERT_NE(lamp5, traced.end());
    const std::vector<std::string> chase = frames_of(std::vector<int>(lamp5, traced.end()), 1);
    ASSERT_GE(chase.size(), 9u);
    EXPECT_TRUE(watcher->pump_until([&] {
        const auto& frames = watcher->frames();
        return !frames.empty() && frames.back() == chase.back();
    })) << ::testing::PrintToString(watcher->frames());
    EXPECT_TRUE(in_written_order(watcher->frames(), chase)) << ::testing::PrintToString(watcher->frames());
}

}  // namespace
}  // namespace funkelwerk_test

namespace funkelwerk_test {
namespace {

TEST(OlaEndToEnd, AUniverseWithoutAnOutputIsTold)
{
    OladLab lab(1);  // the dummy output is patched to universe 1 only
    LAB_OR_SKIP(lab);
    struct Case {
        const char* spec;
        const char* err;
    };
    constexpr Case cases[] = {
        {"ola:7", "funkelwerk_a: Universum 7 hat keinen Ausgang\n"},
        {"ola:1", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spec);
        const RunResult run = run_to_end({FUNKELWERK_A, "--virtual-time", "--lamps", c.spec}, "600\nn\n3");
        EXPECT_EQ(run.exit_code, 0);
        EXPECT_EQ(run.err, c.err);
    }
}

// The real recorder of the private daemon, with the program in real time.
TEST(OlaEndToEnd, AHeldLampKeepsArrivingAndTheRunEndsWithItsLastState)
{
    OladLab lab(1);
    LAB_OR_SKIP(lab);
    DmxRecorder recorder(1);
    ASSERT_TRUE(recorder.started()) << recorder.output();
    Child program({FUNKELWERK_A, "--lamps", "ola:1:1:level=200"});
    // No intro; "3" lights lamp 3 and the program waits for the next key.
    program.send("600\nn\n3");
    DmxWatcher watcher(1);
    ASSERT_TRUE(watcher.ok()) << lab.daemon_output();
    const std::string lamp3 = dmx_frame(4, 1, 200);
    ASSERT_TRUE(watcher.pump_until([&] { return !watcher.frames().empty() && watcher.frames().back() == lamp3; }))
        << ::testing::PrintToString(watcher.frames());
    // Held for five seconds: receivers that drop a source after 2.5 s of
    // silence must see it again and again.
    const auto hold_end = std::chrono::steady_clock::now() + 5s;
    watcher.pump_until([] { return false; }, 5s);
    const auto held = std::count(watcher.frames().begin(), watcher.frames().end(), lamp3);
    ASSERT_LT(std::chrono::steady_clock::now(), hold_end + 5s);
    // "5" lights lamp 5; the end of input ends the program.
    program.send("5");
    program.close_input();
    ASSERT_EQ(program.wait_exit(60s), 0) << program.err();
    EXPECT_EQ(program.err(), "");
    const std::vector<std::string> recorded = recorder.stop();
    std::printf("a 5 s hold of one lamp: %ld frames seen by a client, %ld recorded\n", static_cast<long>(held),
                static_cast<long>(std::count(recorded.begin(), recorded.end(), lamp3)));
    // Four times a second makes 20; half of that leaves room for a loaded
    // machine, and twice what a repeat once a second gives.
    EXPECT_GE(held, 10) << "frames of the held lamp seen by a client in a 5 s hold";
    EXPECT_GE(std::count(recorded.begin(), recorded.end(), lamp3), 10)
        << "frames of the held lamp recorded in a 5 s hold: " << ::testing::PrintToString(recorded);
    ASSERT_FALSE(recorded.empty());
    EXPECT_EQ(recorded.back(), dmx_frame(16, 1, 200)) << "the last frame is the last state";
}

// Interval 0 makes every step a lamp write, as fast as the program runs; the
// daemon must get no more than the rate, 40 frames a second, and the last
// state.  What that costs olad is a figure of funkelwerk_ola_bench.
TEST(OlaEndToEnd, IntervalZeroKeepsToTheRateAndEndsWithTheLastState)
{
    OladLab lab(1);
    LAB_OR_SKIP(lab);
    DmxRecorder recorder(1);
    ASSERT_TRUE(recorder.started()) << recorder.output();
    const auto start = std::chrono::steady_clock::now();
    Child program({FUNKELWERK_A, "--lamps", "ola"});
    // Interval 0, no intro, the random pattern until 20 frames have come
    // (half a second at the rate).
    program.send("0\nn\n+");
    DmxWatcher watcher(1);
    ASSERT_TRUE(watcher.ok()) << lab.daemon_output();
    ASSERT_TRUE(watcher.pump_until([&] { return watcher.frames().size() >= 20; }))
        << watcher.frames().size() << " frames; " << program.err();
    ASSERT_TRUE(program.running()) << program.err();
    // "5" ends the random pattern and lights lamp 5; then the input ends.
    program.send("5");
    program.close_input();
    ASSERT_EQ(program.wait_exit(60s), 0) << program.err();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const std::vector<std::string> recorded = recorder.stop();
    // Every frame the daemon took was recorded; the program cannot have sent
    // more than 40 a second while it ran, and the first.
    EXPECT_LE(static_cast<double>(recorded.size()), 1 + 40 * seconds) << "in " << seconds << " s";
    ASSERT_FALSE(recorded.empty());
    EXPECT_EQ(recorded.back(), dmx_frame(16, 1)) << "the last frame is the last state";
}

}  // namespace
}  // namespace funkelwerk_test

namespace funkelwerk_test {
namespace {

// The notice on the panel follows the daemon: a universe patched while the
// program runs loses its notice there, and the end tells nothing of it.
TEST(OlaEndToEnd, TheNoticeGoesOnceTheUniverseIsPatchedInTheRun)
{
    OladLab lab(1);  // the dummy output is patched to universe 1 only
    LAB_OR_SKIP(lab);
    const std::string notice = "Universum 7 hat keinen Ausgang";
    // Wide enough for the notice beside the lamps.
    lampcore::PtySession s(FUNKELWERK_A, {"--lamps", "ola:7", "--lamps", "panel"}, lampcore::window_of(25, 120));
    ASSERT_TRUE(s.wait_for_text("Abstand")) << s.screen_dump();
    s.type("600\r");
    ASSERT_TRUE(s.wait_for_text("Intro")) << s.screen_dump();
    s.type("n\r");
    s.type("3");  // lamp 3, held until the next key
    ASSERT_TRUE(s.wait_for_text(notice)) << s.screen_dump();
    ASSERT_TRUE(patch_dummy_to(7)) << lab.daemon_output();
    EXPECT_TRUE(s.wait_until([&] { return !s.shows(notice); })) << s.screen_dump();
    s.type("b");  // the farewell; a key after its picture ends the pause
    ASSERT_TRUE(s.wait_for_text("IRBA")) << s.screen_dump();
    s.type("x");
    const auto status = s.wait_exit();
    ASSERT_TRUE(status && status->exited) << s.screen_dump();
    EXPECT_EQ(status->code, 0);
    EXPECT_EQ(s.output().find(notice, s.output().rfind('\x1b')), std::string::npos)
        << "told at the end: " << s.screen_dump();
    EXPECT_FALSE(s.shows(notice)) << s.screen_dump();
}

// Two sources on one universe: the one of the higher priority wins, as
// OLA merges them; a whole universe of slots when asked for.
TEST(OlaEndToEnd, PriorityLayersTwoSourcesAndSlotsFillTheUniverse)
{
    struct Case {
        const char* spec;
        bool program_wins;
        std::size_t slots;
    };
    constexpr Case cases[] = {
        {"ola:1:1:priority=150", true, 8},
        {"ola:1:1:priority=50", false, 8},
        {"ola:1:1:priority=150:slots=512", true, 512},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spec);
        OladLab lab(1);
        LAB_OR_SKIP(lab);
        Child program({FUNKELWERK_A, "--virtual-time", "--lamps", c.spec});
        program.send("600\nn\n3");  // lamp 3, held
        std::string ours = dmx_frame(4, 1);
        ours.resize(c.slots, '\0');
        DmxWatcher other(1);
        ASSERT_TRUE(other.ok()) << lab.daemon_output();
        ASSERT_TRUE(eventually([&] { return other.fetch() == ours; })) << ::testing::PrintToString(other.fetch());
        // The other controller: the first 16 channels at 77, at OLA's
        // default priority (100).  The daemon merges as it takes them.
        const std::string others(16, '\x4d');
        ASSERT_TRUE(other.send(others, 100)) << lab.daemon_output();
        const std::string expected = c.program_wins ? ours : others;
        EXPECT_EQ(other.fetch(), expected);
        // And so it stays while the program repeats its state.
        const auto repeats = std::chrono::steady_clock::now() + 1s;
        EXPECT_TRUE(
            eventually([&] { return std::chrono::steady_clock::now() > repeats || other.fetch() != expected; }));
        EXPECT_EQ(other.fetch(), expected);
        program.close_input();
        ASSERT_EQ(program.wait_exit(60s), 0) << program.err();
    }
}

}  // namespace
}  // namespace funkelwerk_test

namespace funkelwerk_test {
namespace {

// doc/dmx.md: with the universe set to HTP (ola_uni_merge), two programs on
// separate channels of one universe both show, each channel at the higher
// of the two values.
TEST(OlaEndToEnd, TwoProgramsOnOneHtpUniverseBothShow)
{
    OladLab lab(1);
    LAB_OR_SKIP(lab);
    ASSERT_EQ(run_to_end({OLA_UNI_MERGE, "--universe", "1"}, "", 10s).exit_code, 0) << lab.daemon_output();
    Child first({FUNKELWERK_A, "--virtual-time", "--lamps", "ola:1:1"});
    Child second({FUNKELWERK_A, "--virtual-time", "--lamps", "ola:1:9"});
    first.send("600\nn\n3");   // lamp 3: channel 3
    second.send("600\nn\n5");  // lamp 5: channel 13
    DmxWatcher watcher(1);
    ASSERT_TRUE(watcher.ok()) << lab.daemon_output();
    const std::string both = dmx_frame(4, 1) + dmx_frame(16, 1);
    EXPECT_TRUE(eventually([&] { return watcher.fetch() == both; })) << ::testing::PrintToString(watcher.fetch());
    first.close_input();
    second.close_input();
    EXPECT_EQ(first.wait_exit(60s), 0) << first.err();
    EXPECT_EQ(second.wait_exit(60s), 0) << second.err();
}

}  // namespace
}  // namespace funkelwerk_test
