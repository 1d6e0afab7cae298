// SPDX-License-Identifier: MIT
// Real-time scheduling: set-up, and the step sleep that gives the priority up
// while the program runs without sleeping.
#include "machine/realtime.h"

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <sched.h>
#include <string>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>

#include "machine/realtime_run.h"
#include "machine/system_message.h"

namespace lampcore {

namespace {

// The priority the step sleep keeps (0: none), and why the thread runs at
// normal priority for now: a run without sleeping past the run limit, or
// too large a share of the CPU over the last window.
int priority_kept = 0;
bool run_given_up = false;
bool share_given_up = false;
bool at_normal = false;  // the policy set now is SCHED_OTHER

// Since its last step sleep: the run without sleeping, counted from its
// first step, a few microseconds of work after the wake.  A step that sleeps
// reads no CPU clock (a system call) at all.
RunWithoutSleep run(realtime_run_limit_ns);

// The CPU time and the time on the clock at the last few looks, one every
// realtime_share_look_ns: the share is taken over the window back to the
// oldest.  Between the looks no CPU clock is read for it.
constexpr int share_looks = realtime_share_window_ns / realtime_share_look_ns + 1;
struct Look {
    std::int64_t wall_ns;
    std::int64_t cpu_ns;
};
Look looks[share_looks] = {};
int newest_look = 0;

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
        missing = "Speicher nicht sperrbar (memlock-Grenze " + limit_text(RLIMIT_MEMLOCK, true) + ", " +
                  system_message("mlockall", e) + ")";
    }
    if (!set_policy(SCHED_FIFO, priority)) {
        const int e = errno;
        if (!missing.empty())
            missing += "; ";
        missing += "Echtzeit-Priorit\u00E4t " + std::to_string(priority) + " nicht erlaubt (rtprio-Grenze " +
                   limit_text(RLIMIT_RTPRIO, false) + ", " + system_message("sched_setscheduler", e) + ")";
    }
    if (!missing.empty()) {
        set_policy(SCHED_OTHER, 0);
        munlockall();
        throw RealtimeRefused("--realtime: " + missing +
                              ". Rechte vergeben (funkelwerk(1), ECHTZEIT) oder ohne --realtime starten");
    }
    prctl(PR_SET_TIMERSLACK, narrow_timer_slack_ns, 0, 0, 0);
    priority_kept = priority;
    run_given_up = share_given_up = at_normal = false;
    run.slept();
    const Look start{monotonic_ns(), thread_cpu_ns()};
    for (Look& l : looks)
        l = start;
}

namespace {

// True when the thread has used more CPU time than the run limit since its
// first step without a sleep.
bool past_run_limit(std::int64_t now_ns) { return run.past_limit(now_ns, thread_cpu_ns); }

// Sets the policy the two reasons call for, if it changed.
void apply_policy()
{
    const bool normal = run_given_up || share_given_up;
    if (normal == at_normal)
        return;
    if (set_policy(normal ? SCHED_OTHER : SCHED_FIFO, normal ? 0 : priority_kept))
        at_normal = normal;
}

// Every realtime_share_look_ns on the clock the CPU time is read: the
// thread's share of one CPU over the last window decides whether it keeps
// its priority.  Steps so short that waking up for each fills the CPU sleep
// every time and never make a run.
void look_at_share(std::int64_t now_ns)
{
    if (now_ns - looks[newest_look].wall_ns < realtime_share_look_ns)
        return;
    newest_look = (newest_look + 1) % share_looks;
    const Look oldest = looks[(newest_look + 1) % share_looks];
    looks[newest_look] = Look{now_ns, thread_cpu_ns()};
    const long double share = static_cast<long double>(looks[newest_look].cpu_ns - oldest.cpu_ns) /
                              static_cast<long double>(now_ns - oldest.wall_ns);
    if (!share_given_up && share > realtime_max_share)
        share_given_up = true;
    else if (share_given_up && share < realtime_max_share / 2)
        share_given_up = false;  // well below the limit again
}

}  // namespace

int realtime_priority() { return priority_kept; }

void step_sleep_until(Clock& clock, std::int64_t now_ns, std::int64_t deadline_ns)
{
    if (priority_kept == 0) {
        clock.sleep_until(deadline_ns);
        return;
    }
    look_at_share(now_ns);
    if (deadline_ns - now_ns <= shortest_sleep_ns) {
        // No sleep: the program runs on.  Past the limit it runs as any
        // other process does.
        if (!run_given_up && past_run_limit(now_ns))
            run_given_up = true;
        apply_policy();
        clock.sleep_until(deadline_ns);
        return;
    }
    // A real sleep: wake up at real-time priority, unless the share says no.
    run_given_up = false;
    apply_policy();
    clock.sleep_until(deadline_ns);
    run.slept();
}

}  // namespace lampcore
