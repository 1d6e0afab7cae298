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
#include <functional>
#include <memory>
#include <random>
#include <sys/ioctl.h>

#include "child_process.h"
#include "pty_session.h"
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
        EXPECT_EQ(c.wait_exit(exit_limit), 128 + sig.signo)
            << "not ended by " << sig.name << " after " << paste.sent() << " bytes of the paste";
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

// The state letter of a process (the third field of /proc/PID/stat): T
// while it is stopped.
char process_state(pid_t pid)
{
    const std::string text = read_file("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t paren = text.rfind(')');
    return paren == std::string::npos || paren + 2 >= text.size() ? '?' : text[paren + 2];
}

// The program in one of the ways it meets a user, at its menu, with the
// lamps in a trace: a key typed, and whether its lamp shows there.
struct UserRun {
    pid_t pid = -1;
    std::function<void(const std::string&)> type;
    std::function<bool(const std::function<bool()>&)> wait_until;
};

struct Mode {
    const char* name;
    // Starts the program with the trace and brings it to the menu.
    std::function<std::unique_ptr<UserRun>(const std::string& trace, std::vector<std::shared_ptr<void>>& keep)> start;
};

std::unique_ptr<UserRun> on_pty(const std::string& trace, std::vector<std::shared_ptr<void>>& keep,
                                const lampcore::PtyOptions& options, const std::string& stdout_file)
{
    auto s =
        std::make_shared<lampcore::PtySession>(program, std::vector<std::string>{"--lamps", "trace:" + trace}, options);
    keep.push_back(s);
    auto run = std::make_unique<UserRun>();
    run->pid = s->pid();
    run->type = [s](const std::string& keys) { s->type(keys); };
    run->wait_until = [s](const std::function<bool()>& done) { return s->wait_until(done); };
    const auto shows = [s, stdout_file](const char* text) {
        return stdout_file.empty() ? s->shows(text) : read_file(stdout_file).find(text) != std::string::npos;
    };
    if (!run->wait_until([&] { return shows("Abstand"); }))
        return nullptr;
    run->type("600\rn\r");
    if (!run->wait_until([&] { return shows("Beenden"); }))
        return nullptr;
    return run;
}

const Mode modes[] = {
    {"the screen on the terminal",
     [](const std::string& trace, std::vector<std::shared_ptr<void>>& keep) { return on_pty(trace, keep, {}, ""); }},
    {"keys from the terminal, output into a file",
     [](const std::string& trace, std::vector<std::shared_ptr<void>>& keep) {
         lampcore::PtyOptions o;
         o.stdout_file = trace + ".out";
         return on_pty(trace, keep, o, o.stdout_file);
     }},
    {"lines on a terminal that cannot place its cursor",
     [](const std::string& trace, std::vector<std::shared_ptr<void>>& keep) {
         lampcore::PtyOptions o;
         o.env = {"TERM=dumb"};
         return on_pty(trace, keep, o, "");
     }},
    {"pipes",
     [](const std::string& trace, std::vector<std::shared_ptr<void>>& keep) -> std::unique_ptr<UserRun> {
         auto c = std::make_shared<Child>(std::vector<std::string>{program, "--lamps", "trace:" + trace});
         keep.push_back(c);
         auto run = std::make_unique<UserRun>();
         run->pid = c->pid();
         run->type = [c](const std::string& keys) { c->send(keys); };
         run->wait_until = [](const std::function<bool()>& done) { return eventually(done); };
         if (!run->wait_until([&] { return c->out().find("Abstand") != std::string::npos; }))
             return nullptr;
         run->type("600\nn\n");
         if (!run->wait_until([&] { return c->out().find("Beenden") != std::string::npos; }))
             return nullptr;
         return run;
     }},
};

TEST(BusyRun, StopAndContinueAtOnceLeaveTheProgramRunningInEveryMode)
{
    std::mt19937 random(22);
    for (const Mode& mode : modes) {
        SCOPED_TRACE(mode.name);
        TempDir dir;
        const std::string trace = dir.file("trace");
        std::vector<std::shared_ptr<void>> keep;
        const std::unique_ptr<UserRun> run = mode.start(trace, keep);
        ASSERT_TRUE(run) << "the menu did not show";
        for (int trial = 0; trial < 20; ++trial) {
            SCOPED_TRACE("trial " + std::to_string(trial));
            // kill -TSTP and at once kill -CONT; every fifth time a storm of
            // stops, resizes and continues that ends with a continue.
            kill(run->pid, SIGTSTP);
            if (trial % 5 == 4) {
                const int storm[] = {SIGTSTP, SIGWINCH, SIGCONT};
                for (int i = 0; i < 30; ++i)
                    kill(run->pid, storm[random() % 3]);
            }
            kill(run->pid, SIGCONT);
            // Running: a lamp key is taken (lamp n alone is byte 2^(n-1)).
            const int lamp = 1 + trial % 8;
            run->type(std::to_string(lamp));
            const bool taken = run->wait_until([&] {
                const std::vector<int> bytes = trace_bytes(trace);
                return !bytes.empty() && bytes.back() == 1 << (lamp - 1);
            });
            ASSERT_TRUE(taken) << "the key was not taken; the program's state: " << process_state(run->pid);
        }
    }
}

}  // namespace
}  // namespace funkelwerk_test
