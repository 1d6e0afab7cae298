// Signals as events of the one thread: handlers only note the signal and
// wake whoever waits; the waiting code turns a stop signal into a
// StopSignal exception, so the program unwinds and every resource (the
// terminal's mode above all) is restored before it ends.
#pragma once

namespace lampcore {

// Thrown at a waiting point after SIGTERM, SIGHUP, SIGINT or SIGQUIT arrived.
// main ends the program with exit code 128 + signo.
struct StopSignal {
    int signo = 0;
};

// Installs the handlers for the stop signals and for SIGWINCH, SIGTSTP and
// SIGCONT (noted only).  Safe to call more than once.
void install_signal_handlers();

// A file descriptor that becomes readable when any handled signal arrived;
// add it to every poll() that waits.  drain_signal_fd() empties it.
int signal_fd();
void drain_signal_fd();

// Throws StopSignal when a stop signal has arrived.
void check_stop_signals();

// True once for every arrival of SIGWINCH, SIGTSTP or SIGCONT since the last
// call with the same signal.
bool take_signal(int signo);

}  // namespace lampcore
