// SPDX-License-Identifier: MIT
// Pinning the step thread.
#include "machine/step_cpu.h"

#include <cerrno>
#include <pthread.h>
#include <sched.h>

#include "machine/system_message.h"

namespace lampcore {

namespace {

// Pid 0 means the calling thread, so after pin_step_thread this thread sees only its own CPU here.
cpu_set_t allowed_set()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    sched_getaffinity(0, sizeof set, &set);
    return set;
}

}  // namespace

std::string allowed_cpus()
{
    const cpu_set_t set = allowed_set();
    std::string list;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (!CPU_ISSET(cpu, &set))
            continue;
        // Finds the end of a run of neighbouring CPUs. With 0, 1, 2, 3 and 6 allowed, cpu 0 gives
        // last 3 and "0-3"; the search goes on at 4 and adds ",6".
        int last = cpu;
        while (last + 1 < CPU_SETSIZE && CPU_ISSET(last + 1, &set))
            ++last;
        if (!list.empty())
            list += ",";
        list += std::to_string(cpu) + (last > cpu ? "-" + std::to_string(last) : "");
        cpu = last;
    }
    return list;
}

void check_step_cpu(int cpu)
{
    const cpu_set_t set = allowed_set();
    // The range tests come first, so the mask is asked only about numbers it can hold.
    if (cpu < 0 || cpu >= CPU_SETSIZE || !CPU_ISSET(cpu, &set))
        throw StepCpuRefused("--cpu " + std::to_string(cpu) +
                             ": auf diesem Prozessor darf das Programm nicht laufen "
                             "(erlaubt: " +
                             allowed_cpus() + ")");
}

void pin_step_thread(int cpu)
{
    check_step_cpu(cpu);
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    // The pthread functions return the error number and need not set errno, so err itself goes
    // into the message.
    if (const int err = pthread_setaffinity_np(pthread_self(), sizeof one, &one); err != 0)
        throw StepCpuRefused(system_message("--cpu " + std::to_string(cpu), err));
}

}  // namespace lampcore
