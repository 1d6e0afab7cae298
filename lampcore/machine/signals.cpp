// SPDX-License-Identifier: MIT
// Signal handlers that note arrivals and wake waiting code through a pipe.
#include "machine/signals.h"

#include <atomic>
#include <csetjmp>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace lampcore {

namespace {

int wake_pipe[2] = {-1, -1};
std::atomic<int> stop_signo{0};
std::atomic<bool> pending_winch{false};
std::atomic<bool> pending_tstp{false};
std::atomic<bool> pending_cont{false};
std::atomic<unsigned> continues{0};

// Signal-driven input: the descriptor whose SIGIO tells that input arrived
// (-1: none), and whether some did since it was last taken.  A SIGIO that
// someone sends is a stop signal unless it was ignored at the start.
std::atomic<int> input_fd{-1};
std::atomic<bool> input_arrived{false};
bool sigio_stops = false;

// Set while stop_unless_continued() is about to stop the program: a
// SIGCONT that comes then jumps out past the stop.
sigjmp_buf stop_jump;
volatile sig_atomic_t stopping = 0;
bool installed = false;

// The descriptors the handler releases on a stop signal, and the flags they
// had before: fcntl is safe in a signal handler.
struct ReleasedOutput {
    int fd = -1;
    int flags = 0;
};
ReleasedOutput released[2];
std::atomic<int> released_count{0};

void on_signal(int signo)
{
    int saved = errno;
    switch (signo) {
    case SIGWINCH: pending_winch = true; break;
    case SIGTSTP: pending_tstp = true; break;
    case SIGCONT:
        // A stop that was asked for and not yet made is called off: the
        // kernel drops a stop signal that is still pending the same way.
        pending_tstp = false;
        pending_cont = true;
        ++continues;
        break;
    default:
        if (stop_signo == 0) {
            stop_signo = signo;
            for (int i = 0; i < released_count; ++i)
                fcntl(released[i].fd, F_SETFL, released[i].flags | O_NONBLOCK);
        }
    }
    if (wake_pipe[1] >= 0) {
        char b = 0;
        [[maybe_unused]] ssize_t n = write(wake_pipe[1], &b, 1);
    }
    errno = saved;
    if (signo == SIGCONT && stopping) {
        stopping = 0;
        siglongjmp(stop_jump, 1);
    }
}

// SIGIO: from the kernel for input on the watched descriptor (its si_code
// tells what kind of input event, never a sender's), or sent by someone.
void on_sigio(int signo, siginfo_t* info, void*)
{
    if (info != nullptr && info->si_code >= POLL_IN && info->si_code <= POLL_HUP) {
        // Only one descriptor sends it, so si_fd is not looked at (qemu's
        // arm64 emulation passes 0 there); a late one after the watch
        // ended is dropped.
        if (input_fd.load() >= 0)
            input_arrived = true;
        return;
    }
    if (sigio_stops)
        on_signal(signo);
}

// The signals whose default action ends the process and that someone sends
// to it.  Left out: SIGKILL (cannot be caught), SIGXFSZ and SIGPIPE (ignored,
// so the write fails instead), and the signals of a fault in the program
// itself (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT), after
// which nothing can be trusted to unwind.
std::vector<int> stop_signals()
{
    // SIGIO is one as well, with a handler of its own (on_sigio).
    std::vector<int> all{SIGHUP,  SIGINT,    SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2,
                         SIGALRM, SIGVTALRM, SIGPROF, SIGPWR,  SIGXCPU, SIGSTKFLT};
    for (int s = SIGRTMIN; s <= SIGRTMAX; ++s)
        all.push_back(s);
    return all;
}

// The mask every handler runs with: SIGTSTP and SIGCONT wait for each
// other's handler, so that the handlers run in the order the signals came
// and a SIGCONT right behind a SIGTSTP is seen after it.
void block_stop_and_continue(sigset_t& mask)
{
    sigemptyset(&mask);
    sigaddset(&mask, SIGTSTP);
    sigaddset(&mask, SIGCONT);
}

// Catches the signal unless it was ignored when the program started: a
// parent that ignores it (nohup, a background job of a shell without job
// control) wants it ignored.
void catch_unless_ignored(int signo)
{
    struct sigaction old {};
    if (sigaction(signo, nullptr, &old) != 0 || old.sa_handler == SIG_IGN)
        return;
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    block_stop_and_continue(sa.sa_mask);
    sa.sa_flags = 0;  // no SA_RESTART: blocking calls return EINTR
    sigaction(signo, &sa, nullptr);
}

}  // namespace

void install_signal_handlers()
{
    if (installed)
        return;
    installed = true;
    if (pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        wake_pipe[0] = wake_pipe[1] = -1;
    for (int s : stop_signals())
        catch_unless_ignored(s);
    {
        // Caught also when it was ignored at the start, so that input can
        // tell of its arrival; a SIGIO someone sends stays ignored then.
        struct sigaction old {};
        sigio_stops = sigaction(SIGIO, nullptr, &old) == 0 && old.sa_handler != SIG_IGN;
        struct sigaction sa {};
        sa.sa_sigaction = on_sigio;
        block_stop_and_continue(sa.sa_mask);
        // Input arrives with every key: a write or read that blocks goes
        // on after it instead of failing with EINTR.  Waits (poll, sleeps)
        // return all the same.
        sa.sa_flags = SA_SIGINFO | SA_RESTART;
        sigaction(SIGIO, &sa, nullptr);
    }
    // Noted only: they change nothing but the drawing.
    for (int s : {SIGWINCH, SIGCONT}) {
        struct sigaction sa {};
        sa.sa_handler = on_signal;
        block_stop_and_continue(sa.sa_mask);
        sigaction(s, &sa, nullptr);
    }
    // A closed terminal or pipe, and a file past the size limit, are seen as
    // a failing write, not a signal.
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
}

void catch_terminal_stop()
{
    install_signal_handlers();
    catch_unless_ignored(SIGTSTP);
}

int signal_fd() { return wake_pipe[0]; }

void drain_signal_fd()
{
    if (wake_pipe[0] < 0)
        return;
    char buf[64];
    while (read(wake_pipe[0], buf, sizeof buf) > 0) {
    }
}

void check_stop_signals()
{
    if (int s = stop_signo.load(); s != 0)
        throw StopSignal{s};
}

unsigned continue_count() { return continues.load(); }

void stop_unless_continued(unsigned continues_before)
{
    // A SIGCONT before the look below counts; one after it, up to the stop
    // signal's sending, jumps back here; one after that cancels the stop
    // in the kernel.  Only a SIGCONT inside the kill call itself, before
    // the stop is queued, still comes too late.
    if (sigsetjmp(stop_jump, 1) == 0) {
        stopping = 1;
        if (continues.load() == continues_before)
            kill(getpid(), SIGSTOP);
    }
    stopping = 0;
}

bool note_input_signals(int fd)
{
    if (!installed)
        return false;  // SIGIO would end the program
    input_fd = fd;
    input_arrived = false;
    return true;
}

bool take_input_signal() { return input_arrived.exchange(false); }

void note_input_waiting() { input_arrived = true; }

bool input_signal_waiting() { return input_arrived.load(); }

bool stop_signal_arrived() { return stop_signo.load() != 0; }

void release_output_on_stop(int fd)
{
    const int flags = fcntl(fd, F_GETFL);
    const int n = released_count.load();
    if (flags < 0 || (flags & O_NONBLOCK) != 0 || n == 2)
        return;
    for (int i = 0; i < n; ++i)
        if (released[i].fd == fd)
            return;
    released[n] = ReleasedOutput{fd, flags};
    released_count = n + 1;
    // A signal that came before: released now.
    if (stop_signal_arrived())
        fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

void restore_output_modes()
{
    const int n = released_count.exchange(0);
    for (int i = 0; i < n; ++i)
        fcntl(released[i].fd, F_SETFL, released[i].flags);
}

bool take_signal(int signo)
{
    switch (signo) {
    case SIGWINCH: return pending_winch.exchange(false);
    case SIGTSTP: return pending_tstp.exchange(false);
    case SIGCONT: return pending_cont.exchange(false);
    default: return false;
    }
}

}  // namespace lampcore
