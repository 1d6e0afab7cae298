// SPDX-License-Identifier: MIT
// What the remotes type: keys and whole reply lines, in one bounded queue
// between their threads and the program's.  A full queue refuses the new
// input, so the remote can tell its user; nothing waits on the program.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>

#include "machine/keyboard.h"

namespace lampcore {

struct RemoteInput {
    enum class Kind { key, line } kind = Kind::key;
    KeyText text;            // the key, or the reply line (code page 437, without Enter)
    std::int64_t at_ns = 0;  // monotonic time of arrival
};

class RemoteKeys {
public:
    static constexpr std::size_t capacity = 64;

    // From a remote's thread; false when the queue is full.
    bool offer(RemoteInput input);
    // From the program's thread: the oldest waiting input.
    std::optional<RemoteInput> take();

    std::uint64_t refused() const;

private:
    mutable std::mutex mutex_;
    std::deque<RemoteInput> inputs_;
    std::uint64_t refused_ = 0;
};

}  // namespace lampcore
