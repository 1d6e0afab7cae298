// SPDX-License-Identifier: MIT
// Faults under the real funkelwerk_a: stop signals at a prompt, in a pattern
// and in the farewell pause, on pipes and on a terminal; signals ignored from
// the start; SIGTSTP without a terminal; standard input closing; the
// terminal hanging up; the trace file on a full disk or past a file size
// limit; a lamp output failing in the middle of a run.  Each run must end (or go on) the
// way the README says, with the trace flushed, the terminal restored where
// there is one, and nothing left hanging.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <pty.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "child_process.h"
#include "pty_expect.h"

namespace funkelwerk_test {
namespace {

using namespace std::chrono_literals;

const std::string program = FUNKELWERK_A;
constexpr auto exit_limit = 30s;

// ---- where the program is

enum class Place { prompt, pattern, pause };

const char* place_name(Place p)
{
    switch (p) {
    case Place::prompt: return "at a prompt";
    case Place::pattern: return "in a pattern";
    case Place::pause: return "in the pause";
    }
    return "?";
}

// The kernel function the process sleeps in (/proc/PID/wchan), or "".
// Unlike the number in /proc/PID/syscall it is the same on every machine
// and under user-mode emulation.
std::string sleeping_in(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/wchan");
    std::string name;
    in >> name;
    return name;
}

// On pipes the step delays sleep in clock_nanosleep, which waits here;
// nothing else does.
constexpr const char* nanosleep_wait = "hrtimer_nanosleep";

// The lines of a trace file that are lamp writes; each must be complete.
std::vector<std::string> trace_writes(const std::string& path)
{
    const std::string text = read_file(path);
    EXPECT_TRUE(text.empty() || text.back() == '\n') << "the trace ends in the middle of a line";
    std::vector<std::string> writes;
    for (const std::string& line : read_lines(path))
        if (!line.empty() && line[0] != '#')
            writes.push_back(line);
    return writes;
}

// Brings a program on pipes to the place, with the interval reply given:
// 600 makes 1 s steps, so that no cycle ends (and no keyboard poll flushes
// the trace) before the fault comes.
void bring_to(Child& c, Place place, const std::string& interval = "600")
{
    ASSERT_TRUE(eventually([&] { return c.out().find("Abstand") != std::string::npos; })) << c.out();
    if (place == Place::prompt)
        return;
    c.send(interval + "\nn\n");
    ASSERT_TRUE(eventually([&] { return c.out().find("B = Beenden") != std::string::npos; })) << c.out();
    if (place == Place::pattern) {
        c.send("q");
        ASSERT_TRUE(eventually([&] { return sleeping_in(c.pid()) == nanosleep_wait; }));
        return;
    }
    c.send("b");
    ASSERT_TRUE(eventually([&] { return c.out().find("IRBA") != std::string::npos; })) << c.out();
}

// ---- stop signals on pipes

struct SignalCase {
    const char* name;
    int signo;
};

// Every signal whose default action ends the process, but for SIGKILL (which
// cannot be caught), SIGXFSZ (ignored: see the trace on a file size limit)
// and the signals of a fault in the program itself (SIGSEGV, SIGBUS, SIGFPE,
// SIGILL, SIGTRAP, SIGSYS, SIGABRT).
const std::vector<SignalCase> stop_signals = {
    {"SIGTERM", SIGTERM},     {"SIGHUP", SIGHUP},     {"SIGINT", SIGINT},     {"SIGQUIT", SIGQUIT},
    {"SIGUSR1", SIGUSR1},     {"SIGUSR2", SIGUSR2},   {"SIGALRM", SIGALRM},   {"SIGVTALRM", SIGVTALRM},
    {"SIGPROF", SIGPROF},     {"SIGIO", SIGIO},       {"SIGPWR", SIGPWR},     {"SIGXCPU", SIGXCPU},
    {"SIGSTKFLT", SIGSTKFLT}, {"SIGRTMIN", SIGRTMIN}, {"SIGRTMAX", SIGRTMAX},
};
constexpr Place places[] = {Place::prompt, Place::pattern, Place::pause};

TEST(FaultsOnPipes, StopSignalsEndWith128PlusTheSignalAndTheTraceFlushed)
{
    for (const SignalCase& sig : stop_signals)
        for (const Place place : places) {
            SCOPED_TRACE(std::string(sig.name) + " " + place_name(place));
            TempDir dir;
            Child c({program, "--lamps", "trace:" + dir.file("trace")});
            bring_to(c, place);
            if (::testing::Test::HasFatalFailure())
                return;
            c.signal(sig.signo);
            EXPECT_EQ(c.wait_exit(exit_limit), 128 + sig.signo) << c.err();
            EXPECT_EQ(c.err(), "");
            const std::vector<std::string> writes = trace_writes(dir.file("trace"));
            // The start switched the lamps off; in a pattern its first step
            // is there, though no cycle ended to flush it.
            ASSERT_FALSE(writes.empty());
            EXPECT_EQ(writes.front().substr(writes.front().rfind(' ')), " 0");
            if (place == Place::pattern) {
                const bool first_step = std::any_of(
                    writes.begin(), writes.end(), [](const std::string& w) { return w.substr(w.rfind(' ')) == " 1"; });
                EXPECT_TRUE(first_step) << "the first step of chase_up is missing";
            }
        }
}

// A shell that ignores the signals and then becomes the program, as nohup
// does for SIGHUP and a shell without job control for a background job's
// SIGINT and SIGQUIT.
std::vector<std::string> ignoring(const std::string& traps, const std::vector<std::string>& argv)
{
    std::vector<std::string> all{"/bin/sh", "-c", "trap '' " + traps + "; exec \"$0\" \"$@\""};
    all.insert(all.end(), argv.begin(), argv.end());
    return all;
}

TEST(FaultsOnPipes, ASignalIgnoredAtTheStartStaysIgnored)
{
    for (const SignalCase& sig : {SignalCase{"SIGHUP", SIGHUP}, SignalCase{"SIGINT", SIGINT},
                                  SignalCase{"SIGQUIT", SIGQUIT}, SignalCase{"SIGTERM", SIGTERM},
                                  // Caught all the same: input tells of its arrival with it.
                                  SignalCase{"SIGIO", SIGIO}}) {
        SCOPED_TRACE(sig.name);
        TempDir dir;
        Child c(ignoring(sig.name + 3, {program, "--lamps", "trace:" + dir.file("trace")}));
        // 10 ms steps: the chase runs cycle after cycle while the signal comes.
        bring_to(c, Place::pattern, "6");
        if (::testing::Test::HasFatalFailure())
            return;
        c.signal(sig.signo);
        const std::size_t before = trace_bytes(dir.file("trace")).size();
        // The chase goes on: more cycles reach the trace after the signal.
        EXPECT_TRUE(eventually([&] { return trace_bytes(dir.file("trace")).size() > before + 16; }))
            << "the pattern stopped after " << sig.name;
        EXPECT_TRUE(c.running()) << "ended by the ignored " << sig.name;
        c.close_input();
        EXPECT_EQ(c.wait_exit(exit_limit), 0) << c.err();
    }
}

// The state letter of a process (the third field of /proc/PID/stat).
char process_state(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t paren = text.rfind(')');
    return paren == std::string::npos || paren + 2 >= text.size() ? '?' : text[paren + 2];
}

TEST(FaultsOnPipes, SigtstpStopsTheProgramWhereItOwnsNoTerminal)
{
    for (const Place place : places) {
        SCOPED_TRACE(place_name(place));
        Child c({program});
        bring_to(c, place, "6");
        if (::testing::Test::HasFatalFailure())
            return;
        c.signal(SIGTSTP);
        EXPECT_TRUE(eventually([&] { return process_state(c.pid()) == 'T'; }))
            << "not stopped: state " << process_state(c.pid());
        c.signal(SIGCONT);
        EXPECT_TRUE(eventually([&] { return process_state(c.pid()) != 'T'; }));
        c.close_input();
        EXPECT_EQ(c.wait_exit(exit_limit), 0) << c.err();
    }
}

// ---- the end of standard input

TEST(FaultsOnPipes, TheEndOfInputEndsTheProgramWithExitCodeZero)
{
    for (const Place place : places) {
        SCOPED_TRACE(place_name(place));
        TempDir dir;
        Child c({program, "--lamps", "trace:" + dir.file("trace")});
        bring_to(c, place, "6");
        if (::testing::Test::HasFatalFailure())
            return;
        c.close_input();
        // In a pattern the end is seen at the end of the cycle (80 ms).
        EXPECT_EQ(c.wait_exit(exit_limit), 0) << c.err();
        EXPECT_EQ(c.err(), "");
        EXPECT_FALSE(trace_writes(dir.file("trace")).empty());
    }
}

// Input that ends during the farewell pause ends the pause and the program
// at once, not after the pause's ten seconds.
TEST(FaultsOnPipes, TheEndOfInputInThePauseEndsItAtOnce)
{
    Child c({program});
    bring_to(c, Place::pause);
    if (::testing::Test::HasFatalFailure())
        return;
    const auto closed = std::chrono::steady_clock::now();
    c.close_input();
    EXPECT_EQ(c.wait_exit(exit_limit), 0) << c.err();
    EXPECT_LT(std::chrono::steady_clock::now() - closed, 8s) << "the pause ran on after the input ended";
}

// Input that has ended before the farewell is no key: the pause runs its ten
// seconds (182 ticks of the PC clock, 9.996 s) in real time.
TEST(FaultsOnPipes, TheFarewellPauseAfterTheEndOfInputLastsItsTenSeconds)
{
    const auto started = std::chrono::steady_clock::now();
    const RunResult r = run_to_end({program}, "1\nn\nb", exit_limit);
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("IRBA"), std::string::npos) << r.out;
    EXPECT_GE(took, 9900ms);
}

// ---- standard descriptors closed at the start

// A shell that becomes the program with the redirections (which may close
// one of the standard descriptors); before, it runs the shell command.
std::vector<std::string> with_redirection(const std::string& redirection, const std::vector<std::string>& argv,
                                          const std::string& before = "")
{
    std::vector<std::string> all{"/bin/sh", "-c", before + "exec \"$0\" \"$@\" " + redirection};
    all.insert(all.end(), argv.begin(), argv.end());
    return all;
}

TEST(FaultsOnPipes, ClosedStandardDescriptorsTakeNoFileOfTheProgram)
{
    // What would take the lowest free descriptor: the trace file (opened
    // first), or without a trace the program's own pipe for signals.
    enum class Outputs { trace, trace_and_dev_full, none };
    struct Case {
        const char* redirection;
        Outputs outputs;
    };
    for (const Case& c : {Case{">&-", Outputs::trace}, Case{"<&-", Outputs::trace}, Case{"<&-", Outputs::none},
                          Case{"2>&-", Outputs::trace_and_dev_full}}) {
        SCOPED_TRACE(std::string(c.redirection) + (c.outputs == Outputs::none ? " without a trace" : ""));
        TempDir dir;
        std::vector<std::string> argv{program, "--virtual-time"};
        if (c.outputs != Outputs::none)
            argv.insert(argv.end(), {"--lamps", "trace:" + dir.file("trace")});
        // Something to tell on standard error.
        if (c.outputs == Outputs::trace_and_dev_full)
            argv.insert(argv.end(), {"--lamps", "trace:/dev/full"});
        const RunResult r = run_to_end(with_redirection(c.redirection, argv), "600\nn\nqb", exit_limit);
        // Without standard input the first prompt reads the end of input.
        ASSERT_TRUE(r.exit_code.has_value()) << "still running";
        EXPECT_EQ(*r.exit_code, 0) << r.err;
        if (c.outputs == Outputs::none) {
            EXPECT_NE(r.out.find("Abstand"), std::string::npos) << r.out;
            continue;
        }
        // The trace holds trace lines only: no transcript, no message.
        const std::string trace = read_file(dir.file("trace"));
        EXPECT_EQ(trace.find("Abstand"), std::string::npos) << trace;
        EXPECT_EQ(trace.find("Spurdatei"), std::string::npos) << trace;
        EXPECT_FALSE(trace_writes(dir.file("trace")).empty());
    }
}

// ---- a reply line that never ends

// The peak resident memory of a running process in KiB (VmHWM), or -1.
long peak_memory_kib(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

TEST(FaultsOnPipes, AReplyLineOf64MiBIsReadInBoundedMemory)
{
    // Only the first 255 characters of a line are a reply; the rest is
    // dropped as it arrives, so memory stays far below the line's size.
    constexpr std::size_t line_size = 64u << 20;
    Child c({program});
    std::thread feeder([&] { c.send(std::string(line_size, '1') + "\n600\nn\n"); });
    // The cut reply (255 ones) is too large a number: refused, then the
    // next line is the next reply.
    const bool answered = eventually([&] { return c.out().find("Intro") != std::string::npos; }, 120s);
    const long peak_kib = peak_memory_kib(c.pid());
    if (!answered)
        c.signal(SIGKILL);  // the feeder's write fails and it ends
    feeder.join();
    ASSERT_TRUE(answered) << "the line was not read in two minutes";
    EXPECT_NE(c.out().find("\u00dcberlauf\nKorrigieren Sie die Eingabe\n"), std::string::npos)
        << c.out().substr(0, 400);
    EXPECT_GT(peak_kib, 0);
    // Half the line: far below a kept line, above the sanitizers' own heap.
    EXPECT_LT(peak_kib, long(line_size / 1024 / 2)) << "the line was kept in memory";
    c.close_input();
    EXPECT_EQ(c.wait_exit(exit_limit), 0);
}

// ---- the trace on a full disk

// Trace lines without their nanoseconds and without the comment lines, the
// start time among them (they differ from run to run).
std::vector<std::string> without_times(const std::vector<std::string>& lines)
{
    std::vector<std::string> out;
    for (const std::string& line : lines) {
        if (line.starts_with("#"))
            continue;  // the header and the start time
        const std::size_t first = line.find(' '), last = line.rfind(' ');
        out.push_back(first == std::string::npos || first == last ? line : line.substr(0, first) + line.substr(last));
    }
    return out;
}

// The input of a long run under virtual time: 2000 cycles of chase_up.
std::string long_run_input() { return "600\nn\n" + std::string(2000, 'q') + "b"; }

TEST(FaultsOnPipes, ATraceOnDevFullFailsAndTheProgramGoesOn)
{
    const RunResult r = run_to_end({program, "--virtual-time", "--lamps", "trace:/dev/full"}, long_run_input());
    ASSERT_TRUE(r.exit_code.has_value()) << "still running";
    EXPECT_EQ(*r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("IRBA"), std::string::npos) << "the run did not reach the farewell";
    // On pipes there is no panel: the failure is told on standard error at the end.
    EXPECT_EQ(r.err, "funkelwerk_a: Spurdatei /dev/full: No space left on device\n");
}

// A small tmpfs, mounted for the test (root only) and unmounted after it.
class SmallDisk {
public:
    explicit SmallDisk(const std::string& size)
    {
        if (geteuid() != 0) {
            skip_reason_ = "mounting a tmpfs needs root";
            return;
        }
        mkdir(dir_.file("disk").c_str(), 0755);
        if (mount("tmpfs", dir_.file("disk").c_str(), "tmpfs", MS_NOSUID | MS_NODEV, ("size=" + size).c_str()) != 0)
            skip_reason_ = std::string("tmpfs mount failed: ") + std::strerror(errno);
        else
            mounted_ = true;
    }
    ~SmallDisk()
    {
        if (mounted_)
            umount2(dir_.file("disk").c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    const std::string& skip_reason() const { return skip_reason_; }
    std::string file(const std::string& name) const { return dir_.file("disk/" + name); }

private:
    TempDir dir_;
    bool mounted_ = false;
    std::string skip_reason_;
};

TEST(FaultsOnPipes, ADiskThatFillsUpStopsTheTraceAndTheProgramGoesOn)
{
    SmallDisk disk("32k");
    if (!disk.skip_reason().empty())
        GTEST_SKIP() << disk.skip_reason();
    TempDir dir;
    const std::string input = long_run_input();
    const RunResult full = run_to_end({program, "--virtual-time", "--lamps", "trace:" + disk.file("trace")}, input);
    const RunResult reference = run_to_end({program, "--virtual-time", "--lamps", "trace:" + dir.file("trace")}, input);
    ASSERT_TRUE(full.exit_code.has_value()) << "still running";
    EXPECT_EQ(*full.exit_code, 0) << full.err;
    EXPECT_EQ(full.out, reference.out) << "the run differs from one with room for the trace";

    // What reached the disk is the start of the whole trace (the times
    // aside), cut where the disk was full.
    const std::string cut = read_file(disk.file("trace"));
    EXPECT_GT(cut.size(), 0u);
    EXPECT_LE(cut.size(), 32u * 1024);
    const std::vector<std::string> cut_writes = without_times(read_lines(disk.file("trace")));
    const std::vector<std::string> whole_writes = without_times(read_lines(dir.file("trace")));
    // The last line may be cut off in the middle.
    const std::size_t complete = cut_writes.size() - (cut.back() == '\n' ? 0 : 1);
    ASSERT_LT(complete, whole_writes.size());
    EXPECT_TRUE(std::equal(cut_writes.begin(), cut_writes.begin() + static_cast<long>(complete), whole_writes.begin()))
        << "the trace on the full disk is no start of the whole one";
}

TEST(FaultsOnPipes, AFileSizeLimitStopsTheTraceAndTheProgramGoesOn)
{
    // Under a limit of 4096 bytes a write past it fails with EFBIG, as on a
    // full disk, instead of SIGXFSZ ending the program.
    TempDir dir;
    const RunResult r = run_to_end(
        {"/usr/bin/prlimit", "--fsize=4096", program, "--virtual-time", "--lamps", "trace:" + dir.file("trace")},
        long_run_input());
    ASSERT_TRUE(r.exit_code.has_value()) << "still running";
    EXPECT_EQ(*r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("IRBA"), std::string::npos) << "the run did not reach the farewell";
    EXPECT_EQ(r.err, "funkelwerk_a: Spurdatei " + dir.file("trace") + ": File too large\n");
    EXPECT_EQ(read_file(dir.file("trace")).size(), 4096u);
}

// ---- a transcript that cannot be written

TEST(FaultsOnPipes, ATranscriptThatCannotBeWrittenIsToldAtTheEnd)
{
    TempDir dir;
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        const char* name;
        std::string before;       // shell command before the program starts
        std::string redirection;  // of its standard output
        const char* error;
    };
    const Case cases[] = {
        {"on /dev/full", "", ">/dev/full", "No space left on device"},
        // The shell opens the FIFO for reading and writing, gives the write
        // side to the program and closes its own: no reader is left.
        {"into a pipe whose reader is gone", "exec 3<>" + fifo + "; ", ">" + fifo + " 3>&-", "Broken pipe"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult r =
            run_to_end(with_redirection(c.redirection, {program, "--virtual-time"}, c.before), long_run_input());
        ASSERT_TRUE(r.exit_code.has_value()) << "still running";
        // The program runs to its end all the same.
        EXPECT_EQ(*r.exit_code, 0) << r.err;
        EXPECT_EQ(r.err, std::string("funkelwerk_a: Mitschrift auf der Standardausgabe: ") + c.error + "\n");
    }
}

// ---- on a terminal

constexpr auto text_limit = 20s;

// Brings the program in a pty to the place: 1 s steps in a pattern.
void bring_to(lampcore::PtySession& s, Place place)
{
    ASSERT_TRUE(s.wait_for_text("Abstand")) << s.screen_dump();
    if (place == Place::prompt)
        return;
    s.type("600\rn\r");
    ASSERT_TRUE(s.wait_for_text("B = Beenden")) << s.screen_dump();
    if (place == Place::pattern) {
        s.type("q");
        ASSERT_TRUE(s.wait_until([&] { return lampcore::panel_byte(s) == 1; })) << s.screen_dump();
        return;
    }
    s.type("b");
    ASSERT_TRUE(s.wait_for_text("IRBA")) << s.screen_dump();
}

TEST(FaultsOnATerminal, StopSignalsRestoreTheTerminalAndEndWith128PlusTheSignal)
{
    for (const SignalCase& sig : stop_signals)
        for (const Place place : places) {
            SCOPED_TRACE(std::string(sig.name) + " " + place_name(place));
            TempDir dir;
            lampcore::PtySession s(program, {"--lamps", "panel", "--lamps", "trace:" + dir.file("trace")},
                                   lampcore::window_of(30, 100));
            bring_to(s, place);
            if (::testing::Test::HasFatalFailure())
                return;
            s.send_signal(sig.signo);
            const auto status = s.wait_exit();
            ASSERT_TRUE(status) << "still running\n" << s.screen_dump();
            EXPECT_TRUE(status->exited) << "killed by signal " << status->signal;
            EXPECT_EQ(status->code, 128 + sig.signo);
            lampcore::expect_modes_restored(s);
            EXPECT_FALSE(trace_writes(dir.file("trace")).empty());
        }
}

TEST(FaultsOnATerminal, ALampOutputFailingMidRunIsShownAndThePatternGoesOn)
{
    // The trace goes into a FIFO whose reader leaves once the menu is
    // there: its writes fail with EPIPE from then on.
    TempDir dir;
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int reader = open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    lampcore::PtySession s(program, {"--lamps", "panel", "--lamps", "trace:" + fifo}, lampcore::window_of(30, 100));
    // 10 ms steps: the trace is flushed at the end of every cycle.
    ASSERT_TRUE(s.wait_for_text("Abstand")) << s.screen_dump();
    s.type("6\rn\r");
    ASSERT_TRUE(s.wait_for_text("B = Beenden")) << s.screen_dump();
    EXPECT_FALSE(s.shows("Spurdatei"));
    close(reader);
    s.type("q");
    ASSERT_TRUE(s.wait_for_text("Spurdatei")) << s.screen_dump();
    // The chase goes on: later lamps light after the notice came.
    ASSERT_TRUE(s.wait_until([&] { return lampcore::panel_byte(s) == 128; })) << s.screen_dump();
    ASSERT_TRUE(s.wait_until([&] { return lampcore::panel_byte(s) == 1; })) << s.screen_dump();
    s.type("b");
    ASSERT_TRUE(s.wait_for_text("IRBA")) << s.screen_dump();
    s.type("x");
    lampcore::expect_exit(s, 0);
    lampcore::expect_modes_restored(s);
}

// A notice told at the end stands on the restored terminal: after the last
// sequence the program sends, on a line of its own.
TEST(FaultsOnATerminal, TheMessagesAtTheEndComeAfterTheTerminalIsRestored)
{
    lampcore::PtySession s(program, {"--lamps", "panel", "--lamps", "trace:/dev/full"}, lampcore::window_of(30, 100));
    ASSERT_TRUE(s.wait_for_text("Abstand")) << s.screen_dump();
    s.type("6\rn\r");
    ASSERT_TRUE(s.wait_for_text("B = Beenden")) << s.screen_dump();
    s.type("q");
    ASSERT_TRUE(s.wait_for_text("Spurdatei")) << s.screen_dump();
    s.type("b");
    ASSERT_TRUE(s.wait_for_text("IRBA")) << s.screen_dump();
    s.type("x");
    lampcore::expect_exit(s, 0);
    lampcore::expect_modes_restored(s);
    const std::string message = "funkelwerk_a: Spurdatei /dev/full: " + std::string(std::strerror(ENOSPC));
    const std::string& out = s.output();
    const std::size_t at = out.rfind(message);
    ASSERT_NE(at, std::string::npos) << out;
    EXPECT_EQ(out.find('\x1b', at), std::string::npos) << "sent after the message: " << out.substr(at);
    EXPECT_EQ(s.screen().row_text(s.screen().cursor_row() - 1).substr(0, message.size()), message) << s.screen_dump();
}

// ---- the terminal hanging up

// How the terminal that hangs up reaches the program.
enum class HangUp {
    controlling,      // its controlling terminal: SIGHUP comes with the hang-up
    not_controlling,  // a terminal of another session: no SIGHUP ever comes
    sighup_ignored,   // its controlling terminal, SIGHUP ignored from the start
};

const char* hang_up_name(HangUp h)
{
    switch (h) {
    case HangUp::controlling: return "the controlling terminal";
    case HangUp::not_controlling: return "a terminal that is not the controlling one";
    case HangUp::sighup_ignored: return "the controlling terminal, SIGHUP ignored";
    }
    return "?";
}

// A program in a pseudo-terminal whose master side the test closes, as a
// terminal window does that is closed under the program.
class HangUpSession {
public:
    // With out_path, standard output goes to that file instead of the pty.
    explicit HangUpSession(const std::vector<std::string>& argv, HangUp how = HangUp::controlling,
                           const std::string& out_path = "")
        : child_(argv, options_for(how, out_path))
    {
    }

    pid_t pid() const { return child_.pid(); }
    void type(std::string_view bytes)
    {
        ASSERT_EQ(write(child_.input_fd(), bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }
    // Reads the terminal output until it holds the text.
    bool wait_for(std::string_view text)
    {
        return eventually(
            [&] {
                pollfd p{child_.input_fd(), POLLIN, 0};
                while (poll(&p, 1, 0) > 0) {
                    char buf[4096];
                    const ssize_t n = read(child_.input_fd(), buf, sizeof buf);
                    if (n <= 0)
                        break;
                    out_.append(buf, static_cast<std::size_t>(n));
                }
                return out_.find(text) != std::string::npos;
            },
            text_limit);
    }
    void hang_up() { child_.close_input(); }
    // The exit status, or nothing while it still runs at the limit.
    std::optional<int> wait_exit() { return child_.wait_exit(exit_limit); }

private:
    static ChildOptions options_for(HangUp how, const std::string& out_path)
    {
        ChildOptions o;
        o.input = o.output = o.error = Stream::terminal;
        if (!out_path.empty()) {
            o.output = Stream::file;
            o.output_file = out_path;
        }
        o.rows = 30;
        o.cols = 100;
        // Not controlling: a session of its own without a controlling
        // terminal; the pty is only its standard descriptors.
        o.controlling_terminal = how != HangUp::not_controlling;
        if (how == HangUp::sighup_ignored)
            o.ignored_signals = {SIGHUP};
        o.env = {"TERM=xterm-256color"};
        return o;
    }

    Child child_;
    std::string out_;
};

// Starts the program in a pty, brings it to the place, hangs up and checks
// that it ends with SIGHUP's exit code, the trace flushed.
void hang_up_at(Place place, HangUp how)
{
    TempDir dir;
    HangUpSession s({program, "--lamps", "panel", "--lamps", "trace:" + dir.file("trace")}, how);
    ASSERT_TRUE(s.wait_for("Abstand"));
    if (place != Place::prompt) {
        s.type("600\rn\r");
        ASSERT_TRUE(s.wait_for("Beenden"));
        s.type(place == Place::pattern ? "q" : "b");
        // In a pattern the panel shows a lit lamp ("\u2588"); no menu text has one.
        ASSERT_TRUE(s.wait_for(place == Place::pattern ? "\u2588" : "IRBA"));
    }
    s.hang_up();
    EXPECT_EQ(s.wait_exit(), 128 + SIGHUP);
    EXPECT_FALSE(trace_writes(dir.file("trace")).empty());
}

// A hang-up ends the program with 129 however the program learns of it: by
// SIGHUP, or by the failing read of the terminal, whichever comes first.
TEST(FaultsOnATerminal, AHangUpEndsTheProgramWithSighupsCodeAndTheTraceFlushed)
{
    for (const HangUp how : {HangUp::controlling, HangUp::not_controlling, HangUp::sighup_ignored})
        for (const Place place : {Place::prompt, Place::pattern}) {
            SCOPED_TRACE(std::string(hang_up_name(how)) + ", " + place_name(place));
            hang_up_at(place, how);
        }
}

// A terminal as standard input alone (the transcript goes to a file): its
// failing read is a hang-up too, not the end of input.
TEST(FaultsOnATerminal, AHangUpOfTheInputTerminalAloneEndsWithSighupsCode)
{
    for (const HangUp how : {HangUp::controlling, HangUp::not_controlling}) {
        SCOPED_TRACE(hang_up_name(how));
        TempDir dir;
        HangUpSession s({program, "--lamps", "trace:" + dir.file("trace")}, how, dir.file("out"));
        ASSERT_TRUE(eventually([&] { return read_file(dir.file("out")).find("Abstand") != std::string::npos; }));
        s.hang_up();
        EXPECT_EQ(s.wait_exit(), 128 + SIGHUP);
    }
}

// A hung-up terminal is no key: the pause does not take it for one.
TEST(FaultsOnATerminal, AHangUpInThePauseEndsWithSighupsCode)
{
    for (const HangUp how : {HangUp::controlling, HangUp::not_controlling}) {
        SCOPED_TRACE(hang_up_name(how));
        hang_up_at(Place::pause, how);
    }
}

}  // namespace
}  // namespace funkelwerk_test
