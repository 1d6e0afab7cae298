// SPDX-License-Identifier: MIT
// --realtime under the real funkelwerk_a: the scheduling the kernel reports
// for the running program, the refusal when the rights are missing, and
// the real-time priority given up while a pattern runs without sleeping.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sched.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "child_process.h"

namespace funkelwerk_test {
namespace {

using namespace std::chrono_literals;

const std::string program = FUNKELWERK_A;
const std::string setpriv = "/usr/bin/setpriv";
const std::string prlimit = "/usr/bin/prlimit";

// The priority --realtime takes without a value, as the manual page says.
constexpr int documented_default_priority = 40;

// True when this process may use SCHED_FIFO and lock memory: tried in a
// child, so this process keeps its scheduling.
bool realtime_allowed()
{
    const pid_t pid = fork();
    if (pid == 0) {
        sched_param p{};
        p.sched_priority = 1;
        _exit(sched_setscheduler(0, SCHED_FIFO, &p) == 0 && mlockall(MCL_CURRENT) == 0 ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

struct Scheduling {
    int policy = -1;  // without SCHED_RESET_ON_FORK
    int priority = -1;
};

Scheduling scheduling_of(pid_t pid)
{
    Scheduling s;
    const int policy = sched_getscheduler(pid);
    sched_param p{};
    if (policy < 0 || sched_getparam(pid, &p) != 0)
        return s;
    s.policy = policy & ~SCHED_RESET_ON_FORK;
    s.priority = p.sched_priority;
    return s;
}

// The address sanitizer's runtime turns mlockall into nothing, so a
// sanitizer build cannot show its memory locked.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool memory_lock_observable = false;
#else
constexpr bool memory_lock_observable = true;
#endif

// The mappings of the process that are not locked in memory (from
// /proc/PID/smaps: no "lo" among their VmFlags), leaving out the kernel's
// own pages that no process can lock.
std::vector<std::string> unlocked_mappings(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps");
    std::vector<std::string> unlocked;
    std::string line, mapping;
    while (std::getline(in, line)) {
        if (line.rfind("VmFlags:", 0) != 0) {
            if (!line.empty() && std::isxdigit(static_cast<unsigned char>(line[0])) && line.find('-') < line.find(' '))
                mapping = line;
            continue;
        }
        const bool kernel_pages = mapping.find("[vvar") != std::string::npos ||
                                  mapping.find("[vdso]") != std::string::npos ||
                                  mapping.find("[vsyscall]") != std::string::npos;
        if (!kernel_pages && (line + " ").find(" lo ") == std::string::npos)
            unlocked.push_back(mapping);
    }
    return unlocked;
}

std::string joined(const std::vector<std::string>& lines)
{
    std::string out;
    for (const std::string& l : lines)
        out += l + "\n";
    return out;
}

// True when this process holds the right itself, beyond its limit: locking
// memory past a memlock limit of 64 KiB (CAP_IPC_LOCK), or a real-time
// priority past an rtprio limit of 0 (CAP_SYS_NICE).  Root in a user
// namespace (as under user-mode emulation) holds neither towards the
// kernel.  Tried in a child.
bool holds_right_beyond_limit(bool memory)
{
    const pid_t pid = fork();
    if (pid == 0) {
        const rlimit limit = memory ? rlimit{65536, 65536} : rlimit{0, 0};
        if (setrlimit(memory ? RLIMIT_MEMLOCK : RLIMIT_RTPRIO, &limit) != 0)
            _exit(1);
        sched_param p{};
        p.sched_priority = 1;
        _exit((memory ? mlockall(MCL_CURRENT) : sched_setscheduler(0, SCHED_FIFO, &p)) == 0 ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::size_t count_of(const std::string& text, const std::string& part)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// The size of the trace so far: it grows while a pattern runs.
std::uintmax_t trace_size(const std::string& path)
{
    std::error_code ignored;
    const std::uintmax_t n = std::filesystem::file_size(path, ignored);
    return ignored ? 0 : n;
}

// A little more than 50 lamp writes of trace.
constexpr std::uintmax_t some_steps = std::uintmax_t{50} * 20;

TEST(Realtime, TheProgramRunsUnderFifoAtThePriorityWithItsMemoryLocked)
{
    if (!realtime_allowed())
        GTEST_SKIP() << "no right to real-time scheduling here";
    struct Case {
        std::vector<std::string> args;
        int policy;
        int priority;
    };
    const Case cases[] = {
        {{"--realtime"}, SCHED_FIFO, documented_default_priority},
        {{"--realtime=1"}, SCHED_FIFO, 1},
        {{"--realtime=7"}, SCHED_FIFO, 7},
        {{"--realtime=99"}, SCHED_FIFO, 99},
        {{}, SCHED_OTHER, 0},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv{program};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(c.args.empty() ? "without --realtime" : c.args[0]);
        Child child(argv);
        ASSERT_TRUE(eventually([&] { return child.out().find("Abstand") != std::string::npos; })) << child.err();
        const Scheduling s = scheduling_of(child.pid());
        EXPECT_EQ(s.policy, c.policy);
        EXPECT_EQ(s.priority, c.priority);
        const std::vector<std::string> unlocked = unlocked_mappings(child.pid());
        if (memory_lock_observable) {
            if (c.policy == SCHED_FIFO)
                EXPECT_TRUE(unlocked.empty()) << "not locked:\n" << joined(unlocked);
            else
                EXPECT_FALSE(unlocked.empty()) << "memory locked without --realtime";
        }
        child.close_input();
        EXPECT_EQ(child.wait_exit(30s), 0) << child.err();
    }
}

TEST(Realtime, WithoutTheRightsTheProgramSaysWhatIsMissingAndEndsWithTwo)
{
    if (geteuid() != 0 || access(setpriv.c_str(), X_OK) != 0 || access(prlimit.c_str(), X_OK) != 0)
        GTEST_SKIP() << "needs root, setpriv and prlimit to take the rights away";
    struct Case {
        const char* name;
        std::vector<std::string> wrapper;
        std::vector<const char*> says;
        std::vector<const char*> does_not_say;  // where root holds the right the case leaves
        bool needs_memory_lock = false;
        bool leaves_memory_lock = false;  // the right left alone: to lock memory, else real-time priority
    };
    const Case cases[] = {
        {"an unprivileged user without rtprio",
         {prlimit, "--rtprio=0", setpriv, "--reuid=65534", "--regid=65534", "--clear-groups"},
         {"Echtzeit-Priorität 40 nicht erlaubt", "rtprio-Grenze 0"},
         {}},
        {"root without the right to real-time priorities",
         {prlimit, "--rtprio=0", setpriv, "--inh-caps=-sys_nice", "--bounding-set=-sys_nice"},
         {"Echtzeit-Priorität 40 nicht erlaubt", "rtprio-Grenze 0"},
         {"memlock"},
         false,
         true},
        {"root without the right to lock memory, 64 KiB memlock",
         {prlimit, "--memlock=65536", setpriv, "--inh-caps=-ipc_lock", "--bounding-set=-ipc_lock"},
         {"Speicher nicht sperrbar", "memlock-Grenze 64 KiB"},
         {"rtprio"},
         true},
    };
    int tried = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needs_memory_lock && !memory_lock_observable)
            continue;
        // Where the rights cannot be taken away like this (no CAP_SETPCAP,
        // a build tree the unprivileged user cannot reach), the case is
        // left out.
        std::vector<std::string> probe = c.wrapper;
        probe.insert(probe.end(), {program, "--version"});
        if (run_to_end(probe, "").exit_code != 0) {
            std::cerr << "left out: " << c.name << "\n";
            continue;
        }
        ++tried;
        TempDir dir;
        std::vector<std::string> argv = c.wrapper;
        argv.insert(argv.end(), {program, "--realtime", "--lamps", "trace:" + dir.file("trace")});
        const RunResult r = run_to_end(argv, "600\nn\nb");
        EXPECT_EQ(r.exit_code, 2) << r.err;
        EXPECT_EQ(r.out, "") << "the program started all the same";
        EXPECT_EQ(r.err.rfind("funkelwerk_a: --realtime: ", 0), 0u) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        for (const char* part : c.says)
            EXPECT_NE(r.err.find(part), std::string::npos) << "no \"" << part << "\" in: " << r.err;
        const bool holds_the_other = holds_right_beyond_limit(c.leaves_memory_lock);
        if (!holds_the_other && !c.does_not_say.empty())
            std::cerr << "root here holds no right beyond the limits: the message may name both\n";
        for (const char* part : holds_the_other ? c.does_not_say : std::vector<const char*>{})
            EXPECT_EQ(r.err.find(part), std::string::npos) << "\"" << part << "\" in: " << r.err;
        // What to do: where the rights are described, or going without.
        EXPECT_NE(r.err.find("ohne --realtime"), std::string::npos) << r.err;
        EXPECT_FALSE(std::filesystem::exists(dir.file("trace"))) << "the refusal left a trace file";
    }
    if (tried == 0)
        GTEST_SKIP() << "the rights could not be taken away here";
}

// A pattern that never sleeps must not hold a core at real-time priority;
// one that sleeps between its steps keeps the priority for its wake-ups.
TEST(Realtime, APatternThatRunsWithoutSleepingGoesOnAtNormalPriority)
{
    if (!realtime_allowed())
        GTEST_SKIP() << "no right to real-time scheduling here";
    struct Case {
        const char* interval;
        const char* what;
        int policy;  // while chase_up runs
    };
    const Case cases[] = {
        {"0", "waits of zero", SCHED_OTHER},
        {"-5", "waits below zero", SCHED_OTHER},
        {"0.00001", "steps of 17 ns, too short to sleep", SCHED_OTHER},
        // Each of them sleeps, but waking up so often takes most of a CPU.
        {"0.012", "steps of 20 us", SCHED_OTHER},
        {"0.6", "1 ms steps", SCHED_FIFO},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + " (interval " + c.interval + ")");
        TempDir dir;
        const std::string trace = dir.file("trace");
        Child child({program, "--realtime", "--lamps", "trace:" + trace});
        ASSERT_TRUE(eventually([&] { return child.out().find("Abstand") != std::string::npos; })) << child.err();
        child.send(std::string(c.interval) + "\nn\n");
        ASSERT_TRUE(eventually([&] { return child.out().find("B = Beenden") != std::string::npos; }));
        const std::uintmax_t before = trace_size(trace);
        child.send("q");
        ASSERT_TRUE(eventually([&] { return trace_size(trace) > before + some_steps; })) << "the pattern does not run";
        if (c.policy == SCHED_OTHER) {
            ASSERT_TRUE(eventually([&] { return scheduling_of(child.pid()).policy == SCHED_OTHER; }, 10s))
                << "still at real-time priority";
            // And it stays there while the pattern runs so.
            for (int look = 0; look < 20; ++look) {
                ASSERT_EQ(scheduling_of(child.pid()).policy, SCHED_OTHER)
                    << "back at real-time priority, look " << look;
                std::this_thread::sleep_for(10ms);
            }
            // A new interval with real steps: the priority comes back.
            child.send("s");
            ASSERT_TRUE(eventually([&] { return count_of(child.out(), "(600 = 1 sec.)") == 2; })) << child.out();
            child.send("0.6\n");
            ASSERT_TRUE(eventually([&] { return count_of(child.out(), "B = Beenden") == 2; })) << child.out();
            const std::uintmax_t again = trace_size(trace);
            child.send("q");
            ASSERT_TRUE(eventually([&] { return trace_size(trace) > again + some_steps; }));
        }
        // Looked at again and again while the steps go on: it keeps the
        // priority (taken back once the share of the CPU over the last
        // 100 ms is low again).
        ASSERT_TRUE(eventually([&] { return scheduling_of(child.pid()).policy == SCHED_FIFO; }, 10s));
        for (int look = 0; look < 20; ++look) {
            const Scheduling s = scheduling_of(child.pid());
            ASSERT_EQ(s.policy, SCHED_FIFO) << "look " << look;
            ASSERT_EQ(s.priority, documented_default_priority);
            std::this_thread::sleep_for(10ms);
        }
        // The end of input ends the program at the end of the cycle.
        child.close_input();
        EXPECT_EQ(child.wait_exit(30s), 0) << child.err();
    }
}

}  // namespace
}  // namespace funkelwerk_test
