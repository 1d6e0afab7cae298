// SPDX-License-Identifier: MIT
// What the remotes hand the program, each input with the time it arrived,
// in two bounded queues between their threads and the program's, shared by
// every remote: one for the keys and reply lines, which wait their turn
// with the keyboard's keys, and one for the intervals and taps, which the
// program takes as soon as it looks.  A remote that can tell its user (the
// page) offers its input and is refused when the queue is full; one that
// cannot (an OSC datagram) pushes it, and the oldest waiting input goes.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>

#include "machine/bounded_queue.h"
#include "machine/keyboard.h"

namespace lampcore {

struct RemoteInput {
    enum class Kind {
        key,       // a key, as if typed
        line,      // a reply line, typed as its characters and Enter
        interval,  // a new interval
        tap,       // a tap of tap tempo
    } kind = Kind::key;
    KeyText text;            // the key, or the line (code page 437, without Enter)
    float reply = 0;         // for interval: the reply as at the interval prompt
    std::int64_t at_ns = 0;  // monotonic time of arrival
};

class RemoteQueue {
public:
    // Of each queue.
    static constexpr std::size_t capacity = 64;

    // From a remote's thread.  push: when the queue is full its oldest
    // input goes; offer: false when the queue is full.
    void push(RemoteInput input) { queue_of(input.kind).push(std::move(input)); }
    bool offer(RemoteInput input) { return queue_of(input.kind).offer(std::move(input)); }
    void count_malformed() { ++malformed_; }
    void count_unknown() { ++unknown_; }
    void count_not_addressed() { ++not_addressed_; }

    // From the program's thread: the oldest waiting key or line, the oldest
    // waiting interval or tap.
    std::optional<RemoteInput> take_key() { return keys_.pop(); }
    std::optional<RemoteInput> take_tempo() { return tempo_.pop(); }
    bool has_key() const { return !keys_.empty(); }
    void discard_keys() { keys_.clear(); }

    // Inputs dropped: OSC messages that are not OSC or have the wrong
    // arguments, or are for an address that is not ours; inputs pushed out
    // of a full queue, refused by one.
    std::uint64_t malformed() const { return malformed_; }
    std::uint64_t unknown() const { return unknown_; }
    std::uint64_t overflowed() const { return keys_.overflowed() + tempo_.overflowed(); }
    std::uint64_t refused() const { return keys_.refused() + tempo_.refused(); }
    // Datagrams sent to a broadcast address or a multicast group.
    std::uint64_t not_addressed() const { return not_addressed_; }

private:
    using Queue = BoundedQueue<RemoteInput, capacity>;
    Queue& queue_of(RemoteInput::Kind kind)
    {
        return kind == RemoteInput::Kind::key || kind == RemoteInput::Kind::line ? keys_ : tempo_;
    }

    Queue keys_, tempo_;
    std::atomic<std::uint64_t> malformed_{0}, unknown_{0}, not_addressed_{0};
};

}  // namespace lampcore
