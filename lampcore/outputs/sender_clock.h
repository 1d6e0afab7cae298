// SPDX-License-Identifier: MIT
// The time of an output's sender thread, and its one way to wait: for
// descriptors, until a time.  In a run it is the machine's steady clock;
// tests step a clock of their own, so that rates and retries are checked to
// the millisecond without waiting for them.
#pragma once

#include <chrono>
#include <poll.h>

namespace lampcore {

class SenderClock {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    virtual ~SenderClock() = default;
    virtual TimePoint now() = 0;
    // Waits until one of the descriptors is ready or the time has come
    // (TimePoint::max(): no time), and returns what poll() returns: the
    // number of ready descriptors, 0 when the time came, -1 on an error.
    virtual int wait(pollfd* fds, nfds_t count, TimePoint until) = 0;
};

// The machine's steady clock.
SenderClock& steady_sender_clock();

}  // namespace lampcore
