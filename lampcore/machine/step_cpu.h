// SPDX-License-Identifier: MIT
// The step thread on one CPU of its own choosing (--cpu): with the other
// work of the machine kept off that CPU (isolcpus, a cpuset), a step wakes
// up without waiting for it.  Threads started before keep every CPU;
// threads the step thread starts later inherit its CPU.
#pragma once

#include <stdexcept>
#include <string>

namespace lampcore {

// The CPU is not one this process may run on; the message is one German
// line that names the CPUs it may use.
struct StepCpuRefused : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Checks that the process may run on cpu; throws StepCpuRefused if not.
void check_step_cpu(int cpu);

// Puts the calling thread on cpu alone; throws StepCpuRefused if the
// system refuses.
void pin_step_thread(int cpu);

// The CPUs this process may run on, as "0-3,6".
std::string allowed_cpus();

}  // namespace lampcore
