// SPDX-License-Identifier: MIT
// The real funkelwerk_a refused the direct port: run as an unprivileged user
// without any capability, so that the port cannot be granted whatever this
// machine's kernel allows (no test here may reach a real I/O port).  The
// start ends with the refusal and exit code 2, before the screen is touched.
#include <gtest/gtest.h>

#include <algorithm>
#include <unistd.h>

#include "child_process.h"

namespace funkelwerk_test {
namespace {

// Runs a command as user and group 65534, with every capability dropped.
std::vector<std::string> unprivileged(std::vector<std::string> argv)
{
    argv.insert(argv.begin(), {SETPRIV, "--reuid=65534", "--regid=65534", "--clear-groups", "--inh-caps=-all",
                               "--bounding-set=-all"});
    return argv;
}

// Why the refusal cannot be tried here, or "".
std::string unprivileged_run_unavailable()
{
    if (std::string(SETPRIV).empty())
        return "setpriv is not installed (Debian package util-linux)";
    if (geteuid() != 0)
        return "needs root to change to an unprivileged user";
    // The guard: the program must run with no capability at all.
    const RunResult caps = run_to_end(unprivileged({"/bin/grep", "^Cap[EPB]", "/proc/self/status"}), "");
    if (caps.exit_code != 0)
        return "setpriv cannot drop to user 65534 here: " + caps.err;
    return "";
}

TEST(PortEndToEnd, UnprivilegedStartIsRefusedWithTheFix)
{
    if (const std::string skip = unprivileged_run_unavailable(); !skip.empty())
        GTEST_SKIP() << skip;
    const RunResult caps = run_to_end(unprivileged({"/bin/grep", "^Cap[EPB]", "/proc/self/status"}), "");
    ASSERT_EQ(caps.out, "CapPrm:\t0000000000000000\nCapEff:\t0000000000000000\nCapBnd:\t0000000000000000\n")
        << "refusing to start the program with a capability that could reach the port";
    struct Case {
        const char* spec;
        const char* address;
    };
    constexpr Case cases[] = {{"port", "0x378"}, {"port:0x278", "0x278"}, {"port:956", "0x3BC"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spec);
        const RunResult run = run_to_end(unprivileged({FUNKELWERK_A, "--lamps", c.spec}), "600\nn\n");
        EXPECT_EQ(run.exit_code, 2);
        EXPECT_EQ(run.out, "") << "the screen must stay untouched";
        // The refusal names the port and the way without these rights; what
        // is missing depends on the kernel (the right, or ioperm itself).
        EXPECT_EQ(run.err.rfind(std::string("funkelwerk_a: I/O-Port ") + c.address + ": ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find("--lamps parport\n"), std::string::npos) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    }
}

}  // namespace
}  // namespace funkelwerk_test
