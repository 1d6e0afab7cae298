// SPDX-License-Identifier: MIT
// The steady clock of the sender threads.
#include "outputs/sender_clock.h"

#include <algorithm>
#include <cstdint>
#include <thread>

namespace lampcore {

namespace {

class SteadySenderClock final : public SenderClock {
public:
    TimePoint now() override { return std::chrono::steady_clock::now(); }
    int wait(pollfd* fds, nfds_t count, TimePoint until) override
    {
        // Nothing to watch: a plain sleep, to the nanosecond.
        if (count == 0 && until != TimePoint::max()) {
            std::this_thread::sleep_until(until);
            return 0;
        }
        int timeout = -1;
        if (until != TimePoint::max()) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - now());
            timeout = static_cast<int>(std::max<std::int64_t>(left.count(), 0));
        }
        return poll(fds, count, timeout);
    }
};

}  // namespace

SenderClock& steady_sender_clock()
{
    static SteadySenderClock clock;
    return clock;
}

}  // namespace lampcore
