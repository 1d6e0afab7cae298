// SPDX-License-Identifier: MIT
// A bounded queue between threads that hand events over (a remote, a beat
// source) and the program's thread, which takes them.  When it is full,
// push() drops the oldest event, for a source that cannot be told to wait
// (a flood keeps the newest and holds up nobody), and offer() refuses the
// new one, for a source that can tell its user.  Both are counted.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>

namespace lampcore {

template <class T, std::size_t Capacity>
class BoundedQueue {
public:
    static constexpr std::size_t capacity = Capacity;

    void push(T item)
    {
        std::lock_guard lock(mutex_);
        if (items_.size() >= capacity) {
            items_.pop_front();
            ++overflowed_;
        }
        items_.push_back(std::move(item));
    }

    // False when the queue is full.
    bool offer(T item)
    {
        std::lock_guard lock(mutex_);
        if (items_.size() >= capacity) {
            ++refused_;
            return false;
        }
        items_.push_back(std::move(item));
        return true;
    }

    // The oldest waiting event.
    std::optional<T> pop()
    {
        std::lock_guard lock(mutex_);
        if (items_.empty())
            return std::nullopt;
        T item = std::move(items_.front());
        items_.pop_front();
        return item;
    }

    bool empty() const
    {
        std::lock_guard lock(mutex_);
        return items_.empty();
    }

    void clear()
    {
        std::lock_guard lock(mutex_);
        items_.clear();
    }

    // Dropped by push(), refused by offer().
    std::uint64_t overflowed() const { return overflowed_; }
    std::uint64_t refused() const { return refused_; }

private:
    mutable std::mutex mutex_;
    std::deque<T> items_;
    std::atomic<std::uint64_t> overflowed_{0}, refused_{0};
};

}  // namespace lampcore
