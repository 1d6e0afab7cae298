// SPDX-License-Identifier: MIT
// Waiting in tests and benchmarks: for something to happen, with a generous
// limit, never for a fixed time.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace funkelwerk_test {

// Polls a condition every poll until it holds (true) or the time is up
// (false; the condition is asked once more at the end).
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds timeout = std::chrono::seconds(20),
                       std::chrono::milliseconds poll = std::chrono::milliseconds(5))
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(poll);
    }
    return true;
}

}  // namespace funkelwerk_test
