// SPDX-License-Identifier: MIT
// Pasting into a pseudo-terminal from a thread.
#include "terminal_paste.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace funkelwerk_test {

TerminalPaste::TerminalPaste(int master_fd, std::string bytes)
    : fd_(master_fd), bytes_(std::move(bytes)), thread_([this] { run(); })
{
}

TerminalPaste::~TerminalPaste()
{
    stop_ = true;
    thread_.join();
}

void TerminalPaste::run()
{
    fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
    while (!stop_ && sent_ < bytes_.size()) {
        const ssize_t n = write(fd_, bytes_.data() + sent_, bytes_.size() - sent_);
        if (n > 0) {
            sent_ += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return;  // the terminal is gone
        // Full: wait a little for room (stop is looked at in between).
        pollfd p{fd_, POLLOUT, 0};
        poll(&p, 1, 10);
    }
}

}  // namespace funkelwerk_test
