// SPDX-License-Identifier: MIT
// Frames to the terminal without ever waiting for it: what the terminal
// does not take now (nobody reads it, a slow line) stays unsent and goes
// out first once it takes bytes again; until then no new frame starts, so
// the states in between are dropped and the next frame brings the terminal
// to the latest.  Only the last bytes before the terminal is handed back
// are waited for, a bounded time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "terminal/tty.h"

namespace lampcore {

// The shortest time between two frames: about the display rate of 60 Hz.
inline constexpr std::int64_t frame_interval_ns = 16'666'667;

// How long the last bytes wait for a terminal that takes no more.
inline constexpr int last_write_limit_ms = 1000;

class FrameSender {
public:
    // Writes to the terminal on fd, opened for writing of its own without
    // blocking; -1: nothing is written.
    explicit FrameSender(int fd);

    // Adds bytes after what is unsent and writes what the terminal takes.
    void send(std::string_view bytes);
    // Writes what the terminal takes of the unsent bytes.  True when it
    // took some, or nothing was waiting.
    bool push();
    // True when nothing waits to be sent.
    bool idle() const { return unsent_.empty(); }
    // The unsent bytes, then tail, waiting up to last_write_limit_ms at a
    // time for the terminal: the last bytes before it is handed back.
    void send_last(std::string_view tail);

    // The descriptor a wait watches for room while bytes are unsent; -1
    // when there is none, or the terminal said it had room and then took
    // nothing (it is tried again at retry_time()).
    int fd_to_watch(std::int64_t now) const;
    // When a wait must end to try a terminal again that said it had room
    // and took nothing; -1 when no such try is due.
    std::int64_t retry_time(std::int64_t now) const;
    // A wait saw the terminal say it has room: writes, and when it took
    // nothing, leaves it alone for a frame interval so the wait cannot spin.
    void room_said(std::int64_t now);

private:
    NonBlockingOutput out_;
    std::string unsent_;
    std::int64_t retry_ns_ = -1;  // no watching for room before this time
    bool gone_ = false;           // the terminal takes nothing any more
};

}  // namespace lampcore
