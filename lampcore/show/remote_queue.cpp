// SPDX-License-Identifier: MIT
// The queues of remote events.
#include "show/remote_queue.h"

namespace lampcore {

// Holds remote events in two first-in, first-out queues under one mutex, chosen by the event's
// kind. With 64 events waiting in a queue, the next push drops the oldest there and raises
// overflowed_ by one.
void RemoteQueue::push(RemoteEvent event)
{
    std::lock_guard lock(mutex_);
    std::deque<RemoteEvent>& q = event.kind == RemoteEvent::Kind::key ? keys_ : tempo_;
    if (q.size() == capacity) {
        q.pop_front();
        ++overflowed_;
    }
    q.push_back(std::move(event));
}

namespace {

// Does no locking itself, so the caller must hold mutex_.
std::optional<RemoteEvent> take_front(std::deque<RemoteEvent>& q)
{
    if (q.empty())
        return std::nullopt;
    RemoteEvent e = std::move(q.front());
    q.pop_front();
    return e;
}

}  // namespace

std::optional<RemoteEvent> RemoteQueue::pop_key()
{
    std::lock_guard lock(mutex_);
    return take_front(keys_);
}

std::optional<RemoteEvent> RemoteQueue::pop_tempo()
{
    std::lock_guard lock(mutex_);
    return take_front(tempo_);
}

bool RemoteQueue::has_key()
{
    std::lock_guard lock(mutex_);
    return !keys_.empty();
}

}  // namespace lampcore
