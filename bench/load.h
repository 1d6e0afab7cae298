// SPDX-License-Identifier: MIT
// A bounded load for the benchmarks: busy processes, one per core, that
// compete with the program under measurement at normal priority.
#pragma once

#include <chrono>
#include <sys/types.h>
#include <vector>

namespace bench {

// The number of CPUs this process may run on.
int usable_cpus();

class BusyLoad {
public:
    // Starts count processes that only count, each ending by itself after
    // limit at the latest (and when the benchmark dies).
    BusyLoad(int count, std::chrono::seconds limit);
    // Ends and reaps them.
    ~BusyLoad();
    BusyLoad(const BusyLoad&) = delete;
    BusyLoad& operator=(const BusyLoad&) = delete;

    int count() const { return static_cast<int>(pids_.size()); }

private:
    std::vector<pid_t> pids_;
};

}  // namespace bench
