// The real funkelwerk_a against a real, private olad: the DMX values the
// daemon receives for a pattern run, the start without a daemon, and a
// daemon that dies in the middle of a run and comes back.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>

#include "child_process.h"
#include "olad_lab.h"

namespace funkelwerk_test {
namespace {

using namespace std::chrono_literals;

#define LAB_OR_SKIP(lab)                                  \
    do {                                                  \
        if (!(lab).skip_reason().empty())                 \
            GTEST_SKIP() << (lab).skip_reason();          \
        ASSERT_TRUE((lab).ready()) << (lab).failure();    \
    } while (false)

std::vector<std::string> frames_of(const std::vector<int>& bytes, unsigned first_channel)
{
    std::vector<std::string> frames;
    for (int byte : bytes)
        frames.push_back(dmx_frame(byte, first_channel));
    return frames;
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
        const RunResult run = run_to_end({FUNKELWERK_A, "--virtual-time", "--lamps", c.spec, "--lamps",
                                          "trace:" + dir.file("trace")},
                                         "600\nj\nabcdefghijkl");
        ASSERT_EQ(run.exit_code, 0) << run.err;
        EXPECT_EQ(run.err, "");
        const std::vector<int> traced = trace_bytes(dir.file("trace"));
        ASSERT_GT(traced.size(), 60u);
        watcher.pump_until([&] { return watcher.frames().size() >= traced.size(); });
        EXPECT_EQ(watcher.frames(), frames_of(traced, c.first_channel));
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
    ASSERT_TRUE(watcher->pump_until([&] { return !watcher->frames().empty() && watcher->frames().back() == dmx_frame(4, 1); }))
        << ::testing::PrintToString(watcher->frames());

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
    const std::vector<int> traced = trace_bytes(dir.file("trace"));
    ASSERT_EQ(traced, reference_bytes(FUNKELWERK_A, "600\nn\n35q"));
    const auto lamp5 = std::find(traced.begin(), traced.end(), 16);
    ASSERT_NE(lamp5, traced.end());
    const std::vector<std::string> chase = frames_of(std::vector<int>(lamp5 + 1, traced.end()), 1);
    ASSERT_GE(chase.size(), 8u);
    EXPECT_TRUE(watcher->pump_until([&] {
        const auto& frames = watcher->frames();
        return frames.size() >= chase.size() &&
               std::equal(chase.begin(), chase.end(), frames.end() - static_cast<long>(chase.size()));
    })) << ::testing::PrintToString(watcher->frames());
}

}  // namespace
}  // namespace funkelwerk_test
