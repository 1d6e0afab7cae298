// The terminal console: keys, frames, sleeping and signals on one tty.
#include "terminal/terminal_console.h"

#include <csignal>
#include <poll.h>
#include <cstdlib>
#include <stdexcept>
#include <string_view>
#include <termios.h>
#include <unistd.h>

#include "machine/signals.h"

namespace lampcore {

namespace {

// The Linux console shows bright colours through bold and has no title.
bool is_linux_console()
{
    const char* term = std::getenv("TERM");
    return term != nullptr && std::string_view(term).starts_with("linux");
}

// A wait shorter than this is spun out: a timer would wake too late.
constexpr std::int64_t spin_limit_ns = 5'000;

// How long the destructor waits for a terminal that takes no more bytes.
constexpr int last_write_limit_ms = 1000;

}  // namespace

TerminalConsole::TerminalConsole(const TerminalSettings& settings)
    : in_fd_(STDIN_FILENO),
      out_fd_(STDOUT_FILENO),
      raw_(in_fd_),
      timer_(make_deadline_timer()),
      renderer_(is_linux_console(), settings.panel),
      panel_(settings.panel),
      size_(terminal_size(out_fd_))
{
    install_signal_handlers();
    take_signal(SIGWINCH);
    take_signal(SIGCONT);
}

TerminalConsole::~TerminalConsole()
{
    try {
        size_ = terminal_size(out_fd_);
        std::string out;
        if (dirty_)
            out = renderer_.frame(model_, lamp_byte_, notice_, size_);
        out += renderer_.release(model_, size_);
        write_all(out_fd_, out, false, last_write_limit_ms);
    } catch (...) {
        // The terminal's mode is restored below all the same.
    }
    raw_.restore();
}

std::int64_t TerminalConsole::now_ns() { return monotonic_ns(); }

void TerminalConsole::write_out(std::string_view bytes)
{
    try {
        write_all(out_fd_, bytes, true);
    } catch (const StopSignal&) {
        // Part of the frame may be missing: draw everything anew at the end.
        renderer_.invalidate();
        dirty_ = true;
        throw;
    }
}

void TerminalConsole::draw_if_due(std::int64_t now, bool force)
{
    if (!dirty_ || (!force && now < next_frame_ns_))
        return;
    dirty_ = false;
    const std::string out = renderer_.frame(model_, lamp_byte_, notice_, size_);
    if (out.empty())
        return;
    next_frame_ns_ = now + frame_interval_ns;
    write_out(out);
}

std::int64_t TerminalConsole::frame_deadline() const { return dirty_ ? next_frame_ns_ : -1; }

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

void TerminalConsole::beep() { write_out("\a"); }

void TerminalConsole::flush() { draw_if_due(monotonic_ns(), false); }

void TerminalConsole::suspend()
{
    draw_if_due(monotonic_ns(), true);
    write_all(out_fd_, renderer_.release(model_, size_), false, last_write_limit_ms);
    raw_.restore();
    raise(SIGSTOP);
    // Continued: take the terminal again and draw everything.
    take_signal(SIGCONT);
    raw_.enter();
    size_ = terminal_size(out_fd_);
    renderer_.invalidate();
    dirty_ = true;
}

bool TerminalConsole::service_signals()
{
    check_stop_signals();
    bool any = false;
    if (take_signal(SIGTSTP)) {
        suspend();
        any = true;
    }
    if (take_signal(SIGCONT)) {
        // Stopped from outside while in raw mode: take it again and redraw.
        raw_.enter();
        size_ = terminal_size(out_fd_);
        renderer_.invalidate();
        dirty_ = true;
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

void TerminalConsole::read_input()
{
    if (input_ended_)
        return;
    std::string bytes;
    const bool open = read_waiting(in_fd_, bytes);
    keys_.feed(bytes, monotonic_ns());
    if (!open)
        input_ended_ = true;
}

KeyText TerminalConsole::poll_key()
{
    service_signals();
    draw_if_due(monotonic_ns(), false);
    read_input();
    if (auto key = keys_.next(monotonic_ns()))
        return *key;
    if (input_ended_)
        throw InputEnded{};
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
        if (input_ended_)
            throw InputEnded{};
        if (deadline_ns >= 0 && now >= deadline_ns)
            return {};
        // The program waits for the user: show the latest state now.
        draw_if_due(now, true);
        std::int64_t wake = keys_.settle_deadline().value_or(-1);
        const std::int64_t frame = frame_deadline();
        if (frame >= 0 && (wake < 0 || frame < wake))
            wake = frame;
        if (deadline_ns >= 0 && (wake < 0 || deadline_ns < wake))
            wake = deadline_ns;
        wait(in_fd_, wake);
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
        std::int64_t wake = deadline;
        const std::int64_t frame = frame_deadline();
        if (frame >= 0 && frame < wake)
            wake = frame;
        if (!wait(input_ended_ ? -1 : in_fd_, wake).input)
            continue;
        // A terminal that hung up is no key going down: its SIGHUP ends the
        // program at the next look at the signals.
        pollfd probe{in_fd_, POLLIN, 0};
        if (poll(&probe, 1, 0) > 0 && (probe.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
            input_ended_ = true;
            continue;
        }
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
        draw_if_due(now, false);
        if (now >= deadline_ns)
            return;
        std::int64_t wake = deadline_ns;
        const std::int64_t frame = frame_deadline();
        if (frame >= 0 && frame < wake)
            wake = frame;
        if (wake - now <= spin_limit_ns) {
            // Closer than a timer wakes reliably: spin the last microseconds.
            while (now < wake)
                now = monotonic_ns();
            continue;
        }
        // Keys are taken in as they arrive, so a lone Esc is timed right.
        if (wait(input_ended_ ? -1 : in_fd_, wake).input)
            read_input();
    }
}

WaitResult TerminalConsole::wait(int input_fd, std::int64_t deadline_ns)
{
    // Emptied before the signals are looked at, so none is missed.
    drain_signal_fd();
    if (service_signals())
        return WaitResult{false, false, true};
    return wait_for_event(input_fd, timer_.get(), deadline_ns);
}

std::unique_ptr<TerminalConsole> open_terminal_console(const TerminalSettings& settings)
{
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO))
        throw std::runtime_error("Standardeingabe und -ausgabe sind nicht beide ein Terminal");
    return std::make_unique<TerminalConsole>(settings);
}

}  // namespace lampcore
