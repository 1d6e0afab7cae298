// SPDX-License-Identifier: MIT
// Keys and lines from plain standard input.
#include "console/stream_keyboard.h"

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <unistd.h>

#include "machine/clock.h"
#include "machine/codeset.h"
#include "machine/cp437.h"
#include "machine/signals.h"

namespace lampcore {

StreamKeyboard::StreamKeyboard(int fd) : fd_(fd), terminal_(isatty(fd) == 1)
{
    if (!terminal_)
        arrival_.emplace(fd);
}

bool StreamKeyboard::fill(int timeout_ms)
{
    if (ended_)
        return false;
    // Input that arrives from here on is noted anew.
    if (arrival_)
        arrival_->take();
    pollfd fds[2] = {{input_fd(), POLLIN, 0}, {signal_fd(), POLLIN, 0}};
    const nfds_t n = signal_fd() >= 0 ? 2 : 1;
    int rc = poll(fds, n, timeout_ms);
    check_stop_signals();
    if (rc <= 0 || !(fds[0].revents & (POLLIN | POLLHUP | POLLERR)))
        return true;
    char buf[4096];
    ssize_t got = read(input_fd(), buf, sizeof buf);
    if (got > 0) {
        buffer_.append(buf, static_cast<std::size_t>(got));
        // More, or the end of input, may wait behind it: looked for here, so
        // that a step's deadline has nothing to ask.
        pollfd more{input_fd(), POLLIN, 0};
        if (arrival_ && poll(&more, 1, 0) > 0)
            arrival_->more_waits();
    } else if ((fds[0].revents & POLLHUP) != 0 && terminal_) {
        // A terminal that hung up (its read ends or fails with EIO; Ctrl-D
        // alone gives no POLLHUP): the program ends as on SIGHUP, whether
        // that signal comes before this, after it, or never.
        throw StopSignal{SIGHUP};
    } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        ended_ = true;
        return false;
    }
    check_stop_signals();
    return true;
}

bool StreamKeyboard::take_key(KeyText& key)
{
    while (!buffer_.empty()) {
        char32_t cp = 0;
        std::size_t used = decode_input_char(buffer_, cp);
        if (used == 0) {
            if (!ended_)
                return false;  // the rest of the character may still come
            buffer_.clear();
            return false;
        }
        if (cp == '\r' && buffer_.size() == 1 && !ended_)
            return false;  // wait: CR LF is one Enter
        const bool crlf = cp == '\r' && buffer_.size() > 1 && buffer_[1] == '\n';
        buffer_.erase(0, crlf ? 2 : used);
        if (cp == '\n' || cp == '\r') {
            key = "\r";
            return true;
        }
        int b = cp437_from_unicode(cp);
        if (b >= 0) {
            key = KeyText(1, static_cast<char>(b));
            return true;
        }
    }
    return false;
}

KeyText StreamKeyboard::poll_key()
{
    KeyText key;
    if (take_key(key))
        return key;
    if (arrival_ && !ended_ && !arrival_->may_wait()) {
        // Nothing arrived since the last read: no key waits, and the poll at
        // a step's deadline asks the kernel nothing.
        check_stop_signals();
        return {};
    }
    if (!fill(0) && buffer_.empty())
        throw InputEnded{};
    if (take_key(key))
        return key;
    if (ended_ && buffer_.empty())
        throw InputEnded{};
    return {};
}

KeyText StreamKeyboard::read_key() { return read_key_until(-1); }

KeyText StreamKeyboard::read_key_until(std::int64_t deadline_ns)
{
    KeyText key;
    for (;;) {
        if (take_key(key))
            return key;
        if (ended_)
            throw InputEnded{};
        if (deadline_ns < 0) {
            fill(-1);
            continue;
        }
        const std::int64_t left = deadline_ns - monotonic_ns();
        if (left <= 0)
            return {};
        fill(static_cast<int>((left + 999'999) / 1'000'000));
    }
}

std::optional<std::string> StreamKeyboard::read_line(std::size_t max_length)
{
    // Each byte is looked at once, as it arrives, and only what the reply
    // can hold is kept: a line without end costs no more memory than a
    // short one.
    std::string line;
    bool any = false;      // a byte of this line has come
    bool held_cr = false;  // a CR that ends the line if an LF follows
    const auto keep = [&](char32_t cp) {
        const int b = cp437_from_unicode(cp);
        if (b >= 0 && line.size() < max_length)
            line += static_cast<char>(b);
    };
    for (;;) {
        std::string_view rest(buffer_);
        while (!rest.empty()) {
            char32_t cp = 0;
            const std::size_t used = decode_input_char(rest, cp);
            if (used == 0)
                break;  // the rest of the character is still to come
            rest.remove_prefix(used);
            any = true;
            if (cp == '\n') {
                buffer_.erase(0, buffer_.size() - rest.size());
                return line;
            }
            if (held_cr)
                keep('\r');
            held_cr = cp == '\r';
            if (!held_cr)
                keep(cp);
        }
        buffer_.erase(0, buffer_.size() - rest.size());
        if (ended_) {
            // The last line may lack its line end; a cut character is dropped.
            if (!any && buffer_.empty())
                throw InputEnded{};
            buffer_.clear();
            return line;
        }
        fill(-1);
    }
}

bool StreamKeyboard::pause(std::int64_t ns)
{
    const std::int64_t deadline = monotonic_ns() + ns;
    // Input that is already waiting was typed before the pause began: it
    // cannot end it, so the pause runs its full time.
    pollfd probe{input_fd(), POLLIN, 0};
    const bool waiting = !buffer_.empty() || ended_ || poll(&probe, 1, 0) > 0;
    if (waiting) {
        sleep_until_monotonic(deadline);
        return false;
    }
    for (;;) {
        const std::int64_t left = deadline - monotonic_ns();
        if (left <= 0)
            return false;
        pollfd fds[2] = {{input_fd(), POLLIN, 0}, {signal_fd(), POLLIN, 0}};
        const nfds_t n = signal_fd() >= 0 ? 2 : 1;
        const int rc = poll(fds, n, static_cast<int>((left + 999'999) / 1'000'000));
        check_stop_signals();
        if (rc > 0 && (fds[0].revents & (POLLIN | POLLHUP)))
            return true;
        if (rc > 0)
            drain_signal_fd();
    }
}

void StreamKeyboard::discard() { buffer_.clear(); }

}  // namespace lampcore
