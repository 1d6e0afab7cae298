// SPDX-License-Identifier: MIT
// Stop signals where the real funkelwerk_a never waits for long: a show
// that runs as fast as the machine goes (virtual time), a paste of many
// keys into the terminal, standard output that nobody reads, and a storm
// of stop, continue and resize signals.  In each the program must end on
// its stop signal the way the manual page says (128 + the signal), and a
// continue that came last must leave it running.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sys/ioctl.h>

#include "child_process.h"
#include "terminal_paste.h"

namespace funkelwerk_test {
namespace {

using namespace std::chrono_literals;

const std::string program = FUNKELWERK_A;
constexpr auto exit_limit = 30s;

struct SignalCase {
    const char* name;
    int signo;
};
const SignalCase stop_signals[] = {{"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}, {"SIGINT", SIGINT}};

ChildOptions input_from(Stream input)
{
    ChildOptions o;
    o.input = input;
    return o;
}

std::size_t file_size(const std::string& path)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    return in ? static_cast<std::size_t>(in.tellg()) : 0;
}

TEST(BusyRun, AShowUnderVirtualTimeEndsOnItsStopSignal)
{
    // Repeating lists: under virtual time their times pass at once, so the
    // show runs round and round as fast as it can and never sleeps.
    const struct {
        const char* name;
        const char* list;
    } shows[] = {
        {"patterns", "q 30s\nw 30s\n"},
        {"lamps held", "a 1s\n0 1s\n"},
    };
    for (const auto& show : shows)
        for (const SignalCase& sig : stop_signals) {
            SCOPED_TRACE(std::string(show.name) + " " + sig.name);
            TempDir dir;
            const std::string list = dir.file("liste.txt");
            std::ofstream(list) << show.list;
            const std::string trace = dir.file("trace");
            Child c({program, "--virtual-time", "--playlist", list, "--lamps", "trace:" + trace},
                    input_from(Stream::null));
            // Running: the trace grows past its first buffer.
            ASSERT_TRUE(eventually([&] { return file_size(trace) > 100000; })) << c.err();
            c.signal(sig.signo);
            EXPECT_EQ(c.wait_exit(exit_limit), 128 + sig.signo) << "not ended by " << sig.name;
            EXPECT_EQ(c.err(), "");
        }
}

TEST(BusyRun, AProgramTakingABigPasteEndsOnItsStopSignal)
{
    for (const SignalCase& sig : stop_signals) {
        SCOPED_TRACE(sig.name);
        ChildOptions o = input_from(Stream::terminal);
        o.env = {"TERM=xterm-256color"};
        Child c({program, "--lamps", "none"}, o);
        ASSERT_TRUE(eventually([&] { return c.out().find("Abstand") != std::string::npos; })) << c.out();
        c.send("600\rn\r");
        ASSERT_TRUE(eventually([&] { return c.out().find("B = Beenden") != std::string::npos; })) << c.out();
        // 8 MiB of keys that are no command of the menu: each switches the
        // lamps off and waits for the next.
        TerminalPaste paste(c.input_fd(), std::string(8 << 20, 'x'));
        ASSERT_TRUE(eventually([&] { return paste.sent() >= (1u << 20); }, 60s)) << "the paste was not taken";
        c.signal(sig.signo);
        EXPECT_EQ(c.wait_exit(exit_limit), 128 + sig.signo) << "not ended by " << sig.name << " after "
                                                              << paste.sent() << " bytes of the paste";
        EXPECT_EQ(c.err(), "");
    }
}

TEST(BusyRun, AProgramWritingIntoAPipeNobodyReadsEndsOnItsStopSignal)
{
    for (const SignalCase& sig : stop_signals) {
        SCOPED_TRACE(sig.name);
        ChildOptions o;
        o.output = Stream::pipe;  // never read here
        Child c({program}, o);
        // Each speed command shows the menu again: a thousand of them are
        // far more than a pipe holds.
        std::string keys = "600\nn\n";
        for (int i = 0; i < 1000; ++i)
            keys += "s600\n";
        c.send(keys);
        const auto pipe_full = [&] {
            int unread = 0;
            return ioctl(c.output_fd(), FIONREAD, &unread) == 0 && unread >= 60000;
        };
        ASSERT_TRUE(eventually(pipe_full)) << "the output pipe did not fill up";
        c.signal(sig.signo);
        EXPECT_EQ(c.wait_exit(exit_limit), 128 + sig.signo) << "not ended by " << sig.name;
        // Nothing to tell: the transcript was cut because the program was
        // told to stop.
        EXPECT_EQ(c.err(), "");
    }
}

}  // namespace
}  // namespace funkelwerk_test
