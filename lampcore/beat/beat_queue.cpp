// SPDX-License-Identifier: MIT
// The bounded queue of beat events.
#include "beat/beat_event.h"

namespace lampcore {

// Hands beat events from one thread to another under a mutex, oldest first: a full queue gives up
// its oldest event and counts it, and an empty one answers at once.
void BeatQueue::push(BeatEvent event)
{
    std::lock_guard lock(mutex_);
    if (events_.size() >= capacity) {
        events_.pop_front();
        ++overflowed_;
    }
    events_.push_back(std::move(event));
}

std::optional<BeatEvent> BeatQueue::pop()
{
    std::lock_guard lock(mutex_);
    if (events_.empty())
        return std::nullopt;
    BeatEvent e = std::move(events_.front());
    events_.pop_front();
    return e;
}

}  // namespace lampcore
