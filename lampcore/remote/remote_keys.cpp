// SPDX-License-Identifier: MIT
// The queue of remote input.
#include "remote/remote_keys.h"

namespace lampcore {

// Passes remote input between threads through one locked deque: offer() appends at the back and
// take() removes from the front, in arrival order.
bool RemoteKeys::offer(RemoteInput input)
{
    std::lock_guard lock(mutex_);
    if (inputs_.size() >= capacity) {
        // With 64 waiting, the new input is only counted.
        ++refused_;
        return false;
    }
    inputs_.push_back(std::move(input));
    return true;
}

std::optional<RemoteInput> RemoteKeys::take()
{
    std::lock_guard lock(mutex_);
    if (inputs_.empty())
        return std::nullopt;
    RemoteInput i = std::move(inputs_.front());
    inputs_.pop_front();
    return i;
}

std::uint64_t RemoteKeys::refused() const
{
    std::lock_guard lock(mutex_);
    return refused_;
}

}  // namespace lampcore
