// Real-time scheduling: set-up, and the step sleep that gives the priority up
// while the program runs without sleeping.
#include "machine/realtime.h"

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <cstring>
#include <sched.h>
#include <string>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>

namespace lampcore {

namespace {

// The priority the step sleep keeps (0: none), whether the thread runs at
// normal priority for now, and since its last step sleep: whether it has
// run without sleeping yet, and its CPU time and the time on the clock when
// it first did.  A step that sleeps reads no CPU clock (a system call) at
// all; the run without sleeping counts from its first step, a few
// microseconds of work after the wake.
int priority_kept = 0;
bool given_up = false;
bool running_on = false;
std::int64_t run_cpu_ns = 0;
std::int64_t run_start_ns = 0;

// A step wait shorter than this is no sleep: the clocks spin such waits out
// or find their deadline passed.
constexpr std::int64_t shortest_sleep_ns = 10'000;

// The timer slack under --realtime: as little as the kernel allows.
constexpr unsigned long narrow_timer_slack_ns = 1;

// Children (none are started) and threads the program starts later do not
// inherit the real-time policy.
bool set_policy(int policy, int priority)
{
    sched_param p{};
    p.sched_priority = priority;
    return sched_setscheduler(0, policy | SCHED_RESET_ON_FORK, &p) == 0;
}

std::string limit_text(int resource, bool kib)
{
    rlimit r{};
    if (getrlimit(resource, &r) != 0)
        return "?";
    if (r.rlim_cur == RLIM_INFINITY)
        return "unbegrenzt";
    return kib ? std::to_string(r.rlim_cur / 1024) + " KiB" : std::to_string(r.rlim_cur);
}

// The CPU time the thread has used: what it runs, not the time it waits
// for a CPU or for the machine (an interrupt, a stolen virtual CPU).
std::int64_t thread_cpu_ns()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

}  // namespace

void enter_realtime(int priority)
{
    std::string missing;
    if (mlockall(MCL_CURRENT | MCL_FUTURE) != 0) {
        const int e = errno;
        missing = "Speicher nicht sperrbar (memlock-Grenze " + limit_text(RLIMIT_MEMLOCK, true) +
                  ", mlockall: " + std::strerror(e) + ")";
    }
    if (!set_policy(SCHED_FIFO, priority)) {
        const int e = errno;
        if (!missing.empty())
            missing += "; ";
        missing += "Echtzeit-Priorit\u00E4t " + std::to_string(priority) + " nicht erlaubt (rtprio-Grenze " +
                   limit_text(RLIMIT_RTPRIO, false) + ", sched_setscheduler: " + std::strerror(e) + ")";
    }
    if (!missing.empty()) {
        set_policy(SCHED_OTHER, 0);
        munlockall();
        throw RealtimeRefused("--realtime: " + missing +
                              ". Rechte vergeben (funkelwerk(1), ECHTZEIT) oder ohne --realtime starten");
    }
    prctl(PR_SET_TIMERSLACK, narrow_timer_slack_ns, 0, 0, 0);
    priority_kept = priority;
    given_up = false;
    running_on = false;
}

namespace {

// True when the thread has used more CPU time than the run limit since its
// first step without a sleep.  CPU time cannot exceed the time on the
// clock, so the CPU clock is read only once that lies longer ago than the
// limit.
bool past_run_limit(std::int64_t now_ns)
{
    if (!running_on) {
        running_on = true;
        run_cpu_ns = thread_cpu_ns();
        run_start_ns = now_ns;
        return false;
    }
    return now_ns - run_start_ns > realtime_run_limit_ns && thread_cpu_ns() - run_cpu_ns > realtime_run_limit_ns;
}

}  // namespace

int realtime_priority() { return priority_kept; }

void step_sleep_until(Clock& clock, std::int64_t now_ns, std::int64_t deadline_ns)
{
    if (priority_kept == 0) {
        clock.sleep_until(deadline_ns);
        return;
    }
    if (deadline_ns - now_ns <= shortest_sleep_ns) {
        // No sleep: the program runs on.  Past the limit it runs as any
        // other process does.
        if (!given_up && past_run_limit(now_ns))
            given_up = set_policy(SCHED_OTHER, 0);
        clock.sleep_until(deadline_ns);
        return;
    }
    // A real sleep: wake up at real-time priority.
    if (given_up)
        given_up = !set_policy(SCHED_FIFO, priority_kept);
    clock.sleep_until(deadline_ns);
    running_on = false;
}

}  // namespace lampcore
