// Signal handlers that note arrivals and wake waiting code through a pipe.
#include "machine/signals.h"

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace lampcore {

namespace {

int wake_pipe[2] = {-1, -1};
std::atomic<int> stop_signo{0};
std::atomic<bool> pending_winch{false};
std::atomic<bool> pending_tstp{false};
std::atomic<bool> pending_cont{false};

void on_signal(int signo)
{
    int saved = errno;
    switch (signo) {
    case SIGWINCH: pending_winch = true; break;
    case SIGTSTP: pending_tstp = true; break;
    case SIGCONT: pending_cont = true; break;
    default:
        if (stop_signo == 0)
            stop_signo = signo;
    }
    if (wake_pipe[1] >= 0) {
        char b = 0;
        [[maybe_unused]] ssize_t n = write(wake_pipe[1], &b, 1);
    }
    errno = saved;
}

}  // namespace

void install_signal_handlers()
{
    if (wake_pipe[0] < 0) {
        if (pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
            wake_pipe[0] = wake_pipe[1] = -1;
    }
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no SA_RESTART: blocking calls return EINTR
    for (int s : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGWINCH, SIGTSTP, SIGCONT})
        sigaction(s, &sa, nullptr);
    // A closed terminal or pipe is seen as a failing write, not a signal.
    signal(SIGPIPE, SIG_IGN);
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
