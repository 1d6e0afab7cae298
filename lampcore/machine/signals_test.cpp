// SPDX-License-Identifier: MIT
// The stop signals as the handlers note them: of two, the first decides.
#include "machine/signals.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace lampcore {
namespace {

// The signal check_stop_signals reports after the signals were raised in
// turn (each handled before the next is raised), in a child process of its
// own so that the noted signal does not stay in this one; 0 for none.
int stop_signal_after(std::initializer_list<int> raised)
{
    const pid_t pid = fork();
    if (pid == 0) {
        // As a program started with nothing ignored (a background job of a
        // shell starts with SIGINT and SIGQUIT ignored, which stay so).
        for (int s : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGUSR1})
            signal(s, SIG_DFL);
        install_signal_handlers();
        for (int s : raised)
            raise(s);
        try {
            check_stop_signals();
        } catch (const StopSignal& s) {
            _exit(s.signo);
        }
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(StopSignals, TheFirstOfTwoDecidesAndTheOthersAreOnlyNoted)
{
    EXPECT_EQ(stop_signal_after({}), 0);
    EXPECT_EQ(stop_signal_after({SIGTERM}), SIGTERM);
    EXPECT_EQ(stop_signal_after({SIGUSR1, SIGTERM}), SIGUSR1);
    EXPECT_EQ(stop_signal_after({SIGTERM, SIGHUP}), SIGTERM);
    EXPECT_EQ(stop_signal_after({SIGWINCH, SIGCONT, SIGINT, SIGQUIT}), SIGINT) << "WINCH and CONT stop nothing";
}

}  // namespace
}  // namespace lampcore
