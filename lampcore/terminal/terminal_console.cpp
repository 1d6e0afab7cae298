// SPDX-License-Identifier: MIT
// The terminal console: keys, waits and signals on one tty, and when to draw.
#include "terminal/terminal_console.h"

#include <csignal>
#include <cstdlib>
#include <poll.h>
#include <stdexcept>
#include <string_view>
#include <termios.h>
#include <unistd.h>

#include "machine/signals.h"
#include "terminal/sequences.h"

namespace lampcore {

namespace {

// A wait shorter than this is spun out: a timer would wake too late.
constexpr std::int64_t spin_limit_ns = 5'000;

// The terminal is read while fewer typed bytes than this wait in the key
// decoder, and at most read_limit at a time: the rest of a paste waits in
// the terminal, whose own flow control holds up the sender; every read
// takes a bounded time, and a paste costs no read for every key.
constexpr std::size_t read_below = 4096;
constexpr std::size_t read_limit = 65536;

// The handlers are in place before input is set to signal its arrival.
int with_signals_caught(int fd)
{
    install_signal_handlers();
    return fd;
}

}  // namespace

TerminalConsole::TerminalConsole(const TerminalSettings& settings)
    : in_fd_(STDIN_FILENO), out_fd_(STDOUT_FILENO),
      sender_(settings.draw ? out_fd_ : -1),  // another display may own the output
      raw_(in_fd_), input_(with_signals_caught(in_fd_)), timer_(make_deadline_timer()), keys_(settings.caps.keys),
      renderer_(settings.caps, settings.panel, settings.panel_ascii), panel_(settings.panel && settings.draw),
      draw_(settings.draw), size_(terminal_size(out_fd_))
{
    catch_terminal_stop();
    take_signal(SIGWINCH);
    take_signal(SIGCONT);
}

TerminalConsole::~TerminalConsole()
{
    if (!draw_) {
        raw_.restore();
        return;
    }
    try {
        size_ = terminal_size(out_fd_);
        std::string out;
        if (dirty_)
            out = renderer_.frame(model_, lamp_byte_, notice_, size_);
        out += renderer_.release(model_, size_);
        sender_.send_last(out);
    } catch (...) {
        // The terminal's mode is restored below all the same.
    }
    raw_.restore();
}

std::int64_t TerminalConsole::now_ns() { return monotonic_ns(); }

void TerminalConsole::draw_if_due(std::int64_t now, bool force)
{
    // A frame starts only when the last one is out: the states in between
    // are dropped, and the next frame brings the terminal to the latest.
    if (!draw_ || !sender_.push() || !sender_.idle())
        return;
    if (!dirty_ || (!force && now < next_frame_ns_))
        return;
    dirty_ = false;
    const std::string out = renderer_.frame(model_, lamp_byte_, notice_, size_);
    if (out.empty())
        return;
    next_frame_ns_ = now + frame_interval_ns;
    sender_.send(out);
}

std::int64_t TerminalConsole::frame_deadline(std::int64_t now) const
{
    if (!sender_.idle())
        return sender_.retry_time(now);
    return dirty_ ? next_frame_ns_ : -1;
}

std::int64_t TerminalConsole::wake_time(std::int64_t now, std::int64_t deadline_ns) const
{
    const std::int64_t frame = frame_deadline(now);
    if (frame >= 0 && (deadline_ns < 0 || frame < deadline_ns))
        return frame;
    return deadline_ns;
}

void TerminalConsole::show(const Screen& s)
{
    model_ = s;
    dirty_ = true;
    draw_if_due(monotonic_ns(), false);
}

void TerminalConsole::panel_changed()
{
    if (!panel_)
        return;
    dirty_ = true;
    draw_if_due(monotonic_ns(), false);
}

void TerminalConsole::lamps(std::uint8_t byte)
{
    lamp_byte_ = byte;
    panel_changed();
}

void TerminalConsole::lamp_notice(std::string_view text)
{
    notice_ = text;
    panel_changed();
}

void TerminalConsole::beep()
{
    // A terminal that takes nothing gets no queue of bells either.
    std::string bell;
    append_bell(bell, renderer_.caps());
    if (draw_ && sender_.idle())
        sender_.send(bell);
}

void TerminalConsole::flush() { draw_if_due(monotonic_ns(), false); }

void TerminalConsole::suspend(unsigned continues_before)
{
    draw_if_due(monotonic_ns(), true);
    if (draw_)
        sender_.send_last(renderer_.release(model_, size_));
    raw_.restore();
    // Continued while the terminal was handed back: the stop is called off.
    stop_unless_continued(continues_before);
    // Continued: take the terminal again and draw everything.
    take_signal(SIGCONT);
    take_terminal_again();
}

void TerminalConsole::take_terminal_again()
{
    // A hang-up sends SIGCONT as well: a terminal that is gone is not taken.
    if (terminal_hung_up())
        hung_up();
    raw_.enter();
    size_ = terminal_size(out_fd_);
    renderer_.invalidate();
    dirty_ = true;
}

bool TerminalConsole::terminal_hung_up() const
{
    pollfd probe{in_fd_, POLLIN, 0};
    return poll(&probe, 1, 0) > 0 && (probe.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

bool TerminalConsole::service_signals()
{
    check_stop_signals();
    bool any = false;
    const unsigned continues = continue_count();
    if (take_signal(SIGTSTP)) {
        suspend(continues);
        any = true;
    }
    if (take_signal(SIGCONT)) {
        // Stopped from outside while in raw mode: take it again and redraw.
        take_terminal_again();
        any = true;
    }
    if (take_signal(SIGWINCH)) {
        size_ = terminal_size(out_fd_);
        renderer_.invalidate();
        dirty_ = true;
        any = true;
    }
    return any;
}

int TerminalConsole::input_to_watch() const { return keys_.waiting() < read_below ? input_.fd() : -1; }

void TerminalConsole::read_input(bool only_if_arrived)
{
    if (input_to_watch() < 0)
        return;  // what arrived meanwhile stays noted
    if (!input_.take() && only_if_arrived)
        return;
    std::string bytes;
    const bool open = read_waiting(input_.fd(), bytes, read_limit);
    if (bytes.size() >= read_limit)
        input_.more_waits();
    keys_.feed(bytes, monotonic_ns());
    if (!open)
        hung_up();
}

void TerminalConsole::hung_up()
{
    // In raw mode only a hang-up ends the terminal's input.  It ends the
    // program as SIGHUP does, whether that signal comes before the failing
    // read, after it, never (a terminal that is not the controlling one),
    // or is ignored.
    throw StopSignal{SIGHUP};
}

KeyText TerminalConsole::poll_key()
{
    // At a step's deadline, before its lamp write: no system call unless a
    // signal or input came.  Drawing waits for the step's slack (flush()).
    service_signals();
    read_input(true);
    if (keys_.waiting() == 0)
        return {};
    if (auto key = keys_.next(monotonic_ns()))
        return *key;
    return {};
}

KeyText TerminalConsole::read_key()
{
    for (;;)
        if (KeyText key = read_key_until(-1); !key.empty())
            return key;
}

KeyText TerminalConsole::read_key_until(std::int64_t deadline_ns)
{
    for (;;) {
        service_signals();
        read_input();
        const std::int64_t now = monotonic_ns();
        if (auto key = keys_.next(now))
            return *key;
        if (deadline_ns >= 0 && now >= deadline_ns)
            return {};
        // The program waits for the user: show the latest state now.
        draw_if_due(now, true);
        std::int64_t wake = wake_time(now, keys_.settle_deadline().value_or(-1));
        if (deadline_ns >= 0 && (wake < 0 || deadline_ns < wake))
            wake = deadline_ns;
        wait(input_to_watch(), wake);
    }
}

bool TerminalConsole::pause(std::int64_t ns)
{
    const std::int64_t deadline = monotonic_ns() + ns;
    // Keys typed before the pause are taken in now, so only a new one ends it.
    read_input();
    for (;;) {
        service_signals();
        const std::int64_t now = monotonic_ns();
        draw_if_due(now, false);
        if (now >= deadline)
            return false;
        const std::int64_t wake = wake_time(now, deadline);
        if (!wait(input_to_watch(), wake).input)
            continue;
        // A terminal that hung up is no key going down.
        if (terminal_hung_up())
            hung_up();
        return true;
    }
}

void TerminalConsole::discard()
{
    tcflush(in_fd_, TCIFLUSH);
    keys_.clear();
}

void TerminalConsole::sleep_until(std::int64_t deadline_ns)
{
    for (;;) {
        service_signals();
        std::int64_t now = monotonic_ns();
        // At the deadline the step's lamp write comes first, drawing after.
        if (now >= deadline_ns)
            return;
        draw_if_due(now, false);
        const std::int64_t wake = wake_time(now, deadline_ns);
        if (wake - now <= spin_limit_ns) {
            // Closer than a timer wakes reliably: spin the last microseconds.
            while (now < wake)
                now = monotonic_ns();
            continue;
        }
        // Keys are taken in as they arrive, so a lone Esc is timed right.
        if (wait(input_to_watch(), wake).input)
            read_input();
    }
}

WaitResult TerminalConsole::wait(int input_fd, std::int64_t deadline_ns)
{
    // Emptied before the signals are looked at, so none is missed.
    drain_signal_fd();
    if (service_signals())
        return WaitResult{false, false, false, true};
    const std::int64_t now = monotonic_ns();
    const WaitResult r = wait_for_event(input_fd, sender_.fd_to_watch(now), timer_.get(), deadline_ns);
    if (r.output)
        sender_.room_said(monotonic_ns());
    return r;
}

std::unique_ptr<TerminalConsole> open_terminal_console(const TerminalSettings& settings)
{
    if (!isatty(STDIN_FILENO) || (settings.draw && !isatty(STDOUT_FILENO)))
        throw std::runtime_error(settings.draw ? "Standardeingabe und -ausgabe sind nicht beide ein Terminal"
                                               : "Die Standardeingabe ist kein Terminal");
    return std::make_unique<TerminalConsole>(settings);
}

}  // namespace lampcore
