// SPDX-License-Identifier: MIT
// Terminal file descriptor operations: reading, writing, size and waiting.
#include "terminal/tty.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include "machine/signals.h"
#include "machine/system_message.h"

namespace lampcore {

void throw_terminal_error(std::string_view what)
{
    // errno is saved first, because building the message may change it. For the same reason
    // callers must make no other call between the failure and this function.
    const int e = errno;
    throw std::runtime_error(system_message(what, e));
}

TerminalSize terminal_size(int fd)
{
    winsize ws{};
    // A size of zero in either direction counts as no report and gives the default 25 rows and 80
    // columns.
    if (ioctl(fd, TIOCGWINSZ, &ws) != 0 || ws.ws_row == 0 || ws.ws_col == 0)
        return TerminalSize{};
    return TerminalSize{ws.ws_row, ws.ws_col};
}

bool read_waiting(int fd, std::string& into, std::size_t max_bytes)
{
    char buf[4096];
    // Each round polls without waiting before it reads, so even a blocking descriptor does not
    // hold up the caller. With max_bytes 5000, a full first read of 4096 leaves at most 904 for
    // the next.
    for (std::size_t got = 0; got < max_bytes;) {
        pollfd p{fd, POLLIN, 0};
        const int r = poll(&p, 1, 0);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            throw_terminal_error("poll on the terminal");
        }
        if (r == 0)
            return true;
        // A hang-up or error also goes on to read, which delivers bytes still queued before it
        // reports the end.
        if ((p.revents & (POLLIN | POLLHUP | POLLERR)) == 0)
            return true;
        const ssize_t n = read(fd, buf, std::min(sizeof buf, max_bytes - got));
        if (n > 0) {
            into.append(buf, static_cast<std::size_t>(n));
            got += static_cast<std::size_t>(n);
            continue;
        }
        if (n == 0)
            return false;
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return true;
        return false;  // EIO: the terminal hung up
    }
    return true;
}

NonBlockingOutput::NonBlockingOutput(int fd)
{
    char path[256];
    // O_NOCTTY keeps the new descriptor from becoming the controlling terminal.
    if (ttyname_r(fd, path, sizeof path) == 0)
        own_ = UniqueFd(open(path, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (own_.get() >= 0)
        return;
    shared_fd_ = fd;
    const int flags = fcntl(fd, F_GETFL);
    // The old flags are kept only if this object switched the mode. A descriptor that was
    // non-blocking already leaves shared_flags_ at -1, and the destructor then changes nothing.
    if (flags >= 0 && (flags & O_NONBLOCK) == 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0)
        shared_flags_ = flags;
}

NonBlockingOutput::~NonBlockingOutput()
{
    if (shared_flags_ >= 0)
        fcntl(shared_fd_, F_SETFL, shared_flags_);
}

long write_some(int fd, std::string_view data)
{
    std::size_t done = 0;
    // A write may take only part of the data. If 60 of 100 bytes go out and the terminal is then
    // full, the result is 60 and the caller keeps the other 40.
    while (done < data.size()) {
        const ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        // A write that returns 0 also ends here, so the loop cannot spin without progress.
        return -1;  // the terminal is gone
    }
    return static_cast<long>(done);
}

bool write_all(int fd, std::string_view data, int wait_limit_ms)
{
    for (;;) {
        const long n = write_some(fd, data);
        if (n < 0)
            return false;
        data.remove_prefix(static_cast<std::size_t>(n));
        if (data.empty())
            return true;
        pollfd p{fd, POLLOUT, 0};
        int r = poll(&p, 1, wait_limit_ms);
        while (r < 0 && errno == EINTR)
            r = poll(&p, 1, wait_limit_ms);
        // r is 0 when the limit passed without room for more; part of data may have been written
        // by then.
        if (r <= 0 || (p.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0)
            return false;
    }
}

UniqueFd make_deadline_timer()
{
    const int fd = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
    if (fd < 0)
        throw_terminal_error("timerfd_create");
    return UniqueFd(fd);
}

WaitResult wait_for_event(int input_fd, int output_fd, int timer_fd, std::int64_t deadline_ns)
{
    itimerspec spec{};
    // A negative deadline leaves spec at zero, which disarms the timer: it stays in the poll set
    // but never fires. 2500000000 ns becomes 2 s and 500000000 ns, and a deadline already past
    // fires at once.
    if (deadline_ns >= 0) {
        // A zero it_value would disarm the timer; the earliest real deadline is 1 ns.
        const std::int64_t at = deadline_ns > 0 ? deadline_ns : 1;
        spec.it_value.tv_sec = static_cast<time_t>(at / 1000000000);
        spec.it_value.tv_nsec = static_cast<long>(at % 1000000000);
    }
    if (timerfd_settime(timer_fd, TFD_TIMER_ABSTIME, &spec, nullptr) != 0)
        throw_terminal_error("timerfd_settime");

    pollfd fds[4];
    nfds_t n = 0;
    fds[n++] = pollfd{timer_fd, POLLIN, 0};
    const int sig_fd = signal_fd();
    if (sig_fd >= 0)
        fds[n++] = pollfd{sig_fd, POLLIN, 0};
    // Input is recognised by its place in the array, not by its number, because input_fd and
    // output_fd may be the same descriptor.
    const nfds_t input_at = n;
    if (input_fd >= 0)
        fds[n++] = pollfd{input_fd, POLLIN, 0};
    if (output_fd >= 0)
        fds[n++] = pollfd{output_fd, POLLOUT, 0};

    WaitResult result;
    for (;;) {
        const int r = poll(fds, n, -1);
        if (r >= 0)
            break;
        if (errno != EINTR)
            throw_terminal_error("poll");
        result.signal = true;  // the handler's wake-up byte may follow later
        return result;
    }
    // Several events can be ready after one poll, so more than one flag may be set.
    for (nfds_t i = 0; i < n; ++i) {
        if (fds[i].revents == 0)
            continue;
        if (fds[i].fd == timer_fd) {
            // Not read: setting the timer for the next wait clears it, so the
            // wake-up at a deadline costs no further system call.
            result.timer = true;
        } else if (fds[i].fd == sig_fd) {
            // The signal descriptor is not read here, so what made it readable is still there
            // after the return.
            result.signal = true;
        } else if (i == input_at && input_fd >= 0) {
            result.input = true;
        } else {
            result.output = true;
        }
    }
    return result;
}

}  // namespace lampcore
