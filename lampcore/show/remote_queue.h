// SPDX-License-Identifier: MIT
// What remote control hands the program: keys, intervals and taps, each
// with the time it arrived, in bounded queues between the receiving thread
// and the program's thread: one for the keys, which wait for the menu, one
// for the intervals and taps, which the program takes as soon as it looks.
// When a queue is full its oldest event goes, so a flood keeps the newest
// and never holds up the program.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>

#include "machine/keyboard.h"

namespace lampcore {

struct RemoteEvent {
    enum class Kind { key, interval, tap } kind = Kind::key;
    KeyText key;             // for key
    float reply = 0;         // for interval: the reply as at the interval prompt
    std::int64_t at_ns = 0;  // monotonic time of arrival
};

class RemoteQueue {
public:
    // Of each queue.
    static constexpr std::size_t capacity = 64;

    // From the receiving thread.
    void push(RemoteEvent event);
    void count_malformed() { ++malformed_; }
    void count_unknown() { ++unknown_; }
    void count_not_addressed() { ++not_addressed_; }

    // From the program's thread: the oldest waiting key, the oldest waiting
    // interval or tap.
    std::optional<RemoteEvent> pop_key();
    std::optional<RemoteEvent> pop_tempo();
    bool has_key();

    // Messages dropped: not OSC or with the wrong arguments, for an address
    // that is not ours, or pushed out of a full queue.
    std::uint64_t malformed() const { return malformed_; }
    std::uint64_t unknown() const { return unknown_; }
    std::uint64_t overflowed() const { return overflowed_; }
    // Datagrams sent to a broadcast address or a multicast group.
    std::uint64_t not_addressed() const { return not_addressed_; }

private:
    std::mutex mutex_;
    std::deque<RemoteEvent> keys_, tempo_;
    std::atomic<std::uint64_t> malformed_{0}, unknown_{0}, overflowed_{0}, not_addressed_{0};
};

}  // namespace lampcore
