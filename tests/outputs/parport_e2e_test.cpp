// SPDX-License-Identifier: MIT
// The real funkelwerk_a on a fake parallel port served through FUSE: the
// ppdev requests travel through the kernel to the fake, which logs them.
// Checked: the exact bytes of a pattern run, the start errors with their
// messages and exit code, and a port that fails in the middle of a run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <grp.h>

#include "child_process.h"
#include "fake_port.h"
#include "outputs/parport_output.h"

namespace funkelwerk_test {
namespace {

using namespace std::chrono_literals;

// The start dialog (600, intro) and one key per intro pattern cycle.
const std::string intro_input = "600\nj\nabcdefghijkl";

#define MOUNT_OR_SKIP(port)                                                                                            \
    do {                                                                                                               \
        if (!(port).skip_reason().empty())                                                                             \
            GTEST_SKIP() << (port).skip_reason();                                                                      \
        ASSERT_TRUE((port).mounted()) << (port).failure();                                                             \
    } while (false)

// The logged requests with the WDATA lines taken out, and the bytes of those.
struct SplitLog {
    std::vector<std::string> requests;
    std::vector<int> bytes;
};

SplitLog split_log(const std::vector<std::string>& log)
{
    SplitLog split;
    for (const std::string& line : log) {
        if (line.rfind("WDATA ", 0) == 0) {
            split.bytes.push_back(std::stoi(line.substr(6)));
            if (line.find(" -> ") != std::string::npos)
                split.requests.push_back("WDATA" + line.substr(line.find(" -> ")));
        } else {
            split.requests.push_back(line);
        }
    }
    return split;
}

// Runs the intro on the port, with a trace beside it in the directory.
RunResult run_intro(const FakePort& port, const TempDir& dir)
{
    return run_to_end({FUNKELWERK_A, "--virtual-time", "--lamps", "parport:" + port.device(), "--lamps",
                       "trace:" + dir.file("trace")},
                      intro_input);
}

TEST(ParportEndToEnd, IntroRunSendsTheTracedBytesThroughTheKernel)
{
    FakePort port;
    MOUNT_OR_SKIP(port);
    TempDir dir;
    const RunResult run = run_intro(port, dir);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const std::vector<int> traced = trace_bytes(dir.file("trace"));
    ASSERT_GT(traced.size(), 60u) << "the intro writes more than 60 lamp bytes";
    const SplitLog log = split_log(port.log());
    EXPECT_EQ(log.requests, (std::vector<std::string>{"open", "EXCL", "CLAIM", "SETMODE 256", "RELEASE", "close"}));
    EXPECT_EQ(log.bytes, traced);
    // The request order around the data: claimed and set before the first byte.
    const std::vector<std::string> raw = port.log();
    ASSERT_GE(raw.size(), 6u);
    EXPECT_EQ(raw[3], "SETMODE 256");
    EXPECT_EQ(raw[4].rfind("WDATA ", 0), 0u);
    EXPECT_EQ(raw[raw.size() - 2], "RELEASE");
}

TEST(ParportEndToEnd, StartErrorsEndTheProgramWithTheirMessage)
{
    const group* lp = getgrgid(7);
    struct Case {
        const char* fail;
        lampcore::ParportStep step;
        int err;
        std::vector<std::string> requests;  // what reached the fake
    };
    const Case cases[] = {
        {"open:EACCES", lampcore::ParportStep::open, EACCES, {"open -> EACCES"}},
        {"EXCL:ENOTTY", lampcore::ParportStep::exclusive, ENOTTY, {"open", "EXCL -> ENOTTY", "close"}},
        {"CLAIM:ENXIO", lampcore::ParportStep::claim, ENXIO, {"open", "EXCL", "CLAIM -> ENXIO", "close"}},
        {"CLAIM:EBUSY", lampcore::ParportStep::claim, EBUSY, {"open", "EXCL", "CLAIM -> EBUSY", "close"}},
        {"SETMODE:EINVAL",
         lampcore::ParportStep::set_mode,
         EINVAL,
         {"open", "EXCL", "CLAIM", "SETMODE 256 -> EINVAL", "RELEASE", "close"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fail);
        FakePort port({c.fail, 7});
        MOUNT_OR_SKIP(port);
        const RunResult run =
            run_to_end({FUNKELWERK_A, "--virtual-time", "--lamps", "parport:" + port.device()}, intro_input);
        EXPECT_EQ(run.exit_code, 2);
        EXPECT_EQ(run.out, "") << "the screen must stay untouched";
        const std::string message =
            lampcore::parport_start_message(port.device(), c.step, c.err, lampcore::read_parport_facts(port.device()));
        EXPECT_EQ(run.err, "funkelwerk_a: " + message + "\n");
        if (c.err == EACCES && lp) {
            EXPECT_NE(run.err.find("Gruppe lp"), std::string::npos) << run.err;
        }
        EXPECT_TRUE(eventually([&] { return port.log() == c.requests; }, 10s)) << ::testing::PrintToString(port.log());
    }
}

TEST(ParportEndToEnd, StartErrorsWithoutAFake)
{
    TempDir dir;
    const std::string missing = dir.file("parport7");
    struct Case {
        std::string device;
        std::string message;
        bool without_terminal = false;  // in a session of its own, with no controlling terminal
    };
    const Case cases[] = {
        {"/dev/null", "/dev/null ist kein Parallelport (ppdev): ein Gerät wie /dev/parport0 angeben"},
        {missing, lampcore::parport_start_message(missing, lampcore::ParportStep::open, ENOENT,
                                                  lampcore::read_parport_facts(missing))},
        // Opening /dev/tty fails there (ENXIO) as a port without a driver
        // would; the message must not send the user after the ppdev module.
        {"/dev/tty",
         "/dev/tty ist kein Parallelport (ppdev): ein Gerät wie /dev/parport0 angeben "
         "(/dev/tty: No such device or address)",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        std::vector<std::string> argv{FUNKELWERK_A, "--lamps", "parport:" + c.device};
        if (c.without_terminal) {
            if (std::string(SETSID).empty())
                GTEST_SKIP() << "setsid is not installed (Debian package util-linux)";
            argv.insert(argv.begin(), {SETSID, "--wait"});
        }
        const RunResult run = run_to_end(argv, intro_input);
        EXPECT_EQ(run.exit_code, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "funkelwerk_a: " + c.message + "\n");
        if (c.without_terminal) {
            EXPECT_EQ(run.err.find("modprobe"), std::string::npos) << run.err;
        }
    }
}

TEST(ParportEndToEnd, RefusedWritesDoNotStopThePatterns)
{
    FakePort port({"WDATA:EIO@5", 0});
    MOUNT_OR_SKIP(port);
    TempDir dir;
    const RunResult run = run_intro(port, dir);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const std::vector<int> traced = trace_bytes(dir.file("trace"));
    const SplitLog log = split_log(port.log());
    EXPECT_EQ(log.bytes, traced) << "every byte is still tried";
    EXPECT_EQ(std::count(log.requests.begin(), log.requests.end(), "WDATA -> EIO"),
              static_cast<long>(traced.size()) - 4);
    EXPECT_EQ(log.requests.back(), "close");
}

// Without a panel the notice of a failing port is told at the end; once a
// write works again after failed ones, the notice is gone.
TEST(ParportEndToEnd, TheNoticeAtTheEndIsTheStateOfTheLastWrite)
{
    const struct {
        const char* fail;
        bool told;  // the last write failed
    } cases[] = {{"WDATA:EIO@5", true}, {"WDATA:EIO@5-6", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fail);
        FakePort port({c.fail, 0});
        MOUNT_OR_SKIP(port);
        TempDir dir;
        const RunResult run = run_intro(port, dir);
        ASSERT_EQ(run.exit_code, 0) << run.err;
        const SplitLog log = split_log(port.log());
        const auto refused = std::count(log.requests.begin(), log.requests.end(), "WDATA -> EIO");
        if (c.told)
            EXPECT_GT(refused, 2);
        else
            EXPECT_EQ(refused, 2);
        const std::string notice =
            "funkelwerk_a: Parallelport " + port.device() + " gestört: " + std::strerror(EIO) + "\n";
        EXPECT_EQ(run.err, c.told ? notice : "");
    }
}

TEST(ParportEndToEnd, PortGoneInTheMiddleOfARun)
{
    FakePort port;
    MOUNT_OR_SKIP(port);
    TempDir dir;
    Child program({FUNKELWERK_A, "--virtual-time", "--lamps", "parport:" + port.device(), "--lamps",
                   "trace:" + dir.file("trace")});
    // No intro; "3" lights lamp 3 and waits for the next key.
    program.send("600\nn\n3");
    ASSERT_TRUE(eventually([&] {
        const std::vector<std::string> log = port.log();
        return !log.empty() && log.back() == "WDATA 4";
    })) << ::testing::PrintToString(port.log());
    port.kill_server();
    // "5" lights lamp 5, "q" runs one cycle of the chase, then the input ends.
    program.send("5q");
    program.close_input();
    ASSERT_EQ(program.wait_exit(60s), 0) << program.err();
    EXPECT_EQ(trace_bytes(dir.file("trace")), reference_bytes(FUNKELWERK_A, "600\nn\n35q"));
    const std::vector<std::string> log = port.log();
    EXPECT_EQ(std::count(log.begin(), log.end(), "WDATA 4"), 1) << "nothing reached the port after its end";
    EXPECT_EQ(log.back(), "WDATA 4");
}

}  // namespace
}  // namespace funkelwerk_test
