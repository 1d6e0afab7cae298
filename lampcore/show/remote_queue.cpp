// The queue of remote events.
#include "show/remote_queue.h"

namespace lampcore {

void RemoteQueue::push(RemoteEvent event)
{
    std::lock_guard lock(mutex_);
    if (events_.size() == capacity) {
        events_.pop_front();
        ++overflowed_;
    }
    events_.push_back(std::move(event));
}

std::optional<RemoteEvent> RemoteQueue::pop()
{
    std::lock_guard lock(mutex_);
    if (events_.empty())
        return std::nullopt;
    RemoteEvent e = std::move(events_.front());
    events_.pop_front();
    return e;
}

}  // namespace lampcore
