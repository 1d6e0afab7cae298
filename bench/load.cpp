// SPDX-License-Identifier: MIT
// Busy processes as a load.
#include "load.h"

#include <csignal>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace bench {

int usable_cpus()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return 1;
    return CPU_COUNT(&set);
}

BusyLoad::BusyLoad(int count, std::chrono::seconds limit)
{
    for (int i = 0; i < count; ++i) {
        const pid_t pid = fork();
        if (pid == 0) {
            // Bounded: SIGALRM ends it after the limit, SIGKILL when the
            // benchmark goes first.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            signal(SIGALRM, SIG_DFL);
            alarm(static_cast<unsigned>(limit.count()));
            volatile unsigned long n = 0;
            for (;;)
                n = n + 1;
        }
        if (pid > 0)
            pids_.push_back(pid);
    }
}

BusyLoad::~BusyLoad()
{
    for (const pid_t pid : pids_)
        kill(pid, SIGKILL);
    for (const pid_t pid : pids_)
        waitpid(pid, nullptr, 0);
}

}  // namespace bench
