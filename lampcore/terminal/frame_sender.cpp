// SPDX-License-Identifier: MIT
// Frames to a terminal that is never waited for, and the last bytes that are.
#include "terminal/frame_sender.h"

namespace lampcore {

FrameSender::FrameSender(int fd) : out_(fd), gone_(fd < 0) {}

void FrameSender::send(std::string_view bytes)
{
    if (gone_)
        return;
    unsent_ += bytes;
    push();
}

bool FrameSender::push()
{
    if (unsent_.empty() || gone_)
        return true;
    const long n = write_some(out_.fd(), unsent_);
    if (n < 0) {
        // Gone (hung up): nothing more is drawn; its SIGHUP ends the program.
        gone_ = true;
        unsent_.clear();
        return true;
    }
    unsent_.erase(0, static_cast<std::size_t>(n));
    if (n == 0)
        return false;
    retry_ns_ = -1;
    return true;
}

void FrameSender::send_last(std::string_view tail)
{
    if (!gone_) {
        unsent_ += tail;
        write_all(out_.fd(), unsent_, last_write_limit_ms);
    }
    unsent_.clear();
}

int FrameSender::fd_to_watch(std::int64_t now) const
{
    if (unsent_.empty() || gone_ || now < retry_ns_)
        return -1;
    return out_.fd();
}

std::int64_t FrameSender::retry_time(std::int64_t now) const { return now < retry_ns_ ? retry_ns_ : -1; }

void FrameSender::room_said(std::int64_t now)
{
    if (!push())
        retry_ns_ = now + frame_interval_ns;
}

}  // namespace lampcore
