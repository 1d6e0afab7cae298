// SPDX-License-Identifier: MIT
// Prints CLOCK_MONOTONIC in nanoseconds, for the test machine's shell.
#include <cstdio>
#include <ctime>

int main()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    std::printf("%lld\n", static_cast<long long>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec);
    return 0;
}
