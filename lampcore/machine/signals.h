// SPDX-License-Identifier: MIT
// Signals as events of the one thread: handlers only note the signal and
// wake whoever waits; the waiting code turns a stop signal into a
// StopSignal exception, so the program unwinds and every resource (the
// terminal's mode above all) is restored before it ends.
#pragma once

namespace lampcore {

// Thrown at a waiting point after a stop signal arrived: any signal whose
// default action ends the process and that someone sends to it (SIGTERM,
// SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGALRM, the real-time signals, ...).
// main ends the program with exit code 128 + signo.
struct StopSignal {
    int signo = 0;
};

// Installs the handlers for the stop signals and for SIGWINCH and SIGCONT
// (noted only), and ignores SIGPIPE and SIGXFSZ, so that such writes fail.
// A stop signal that was ignored when the program started stays ignored.
// SIGTSTP keeps its default action (the process stops).  Safe to call more
// than once.
void install_signal_handlers();

// For a program that owns its terminal: SIGTSTP is noted too, so that the
// terminal is handed back before the program stops (unless SIGTSTP was
// ignored at the start).
void catch_terminal_stop();

// A file descriptor that becomes readable when any handled signal arrived;
// add it to every poll() that waits.  drain_signal_fd() empties it.
int signal_fd();
void drain_signal_fd();

// Throws StopSignal when a stop signal has arrived.
void check_stop_signals();

// True once a stop signal has arrived.
bool stop_signal_arrived();

// Writes to fd (standard output or error on a pipe nobody reads, a stalled
// terminal) must not keep a program that was told to stop from ending: when
// a stop signal arrives, its handler switches fd's file description to
// non-blocking mode, so that a write waiting for a reader ends at once and
// later ones take only what fits.  restore_output_modes() switches them
// back; the program calls it before it ends.  At most two descriptors.
void release_output_on_stop(int fd);
void restore_output_modes();

// Signal-driven input (machine/input_arrival.h): the SIGIO the kernel
// sends for input on fd is noted, not taken as a stop signal; -1 watches
// none.  False when the handlers are not installed (SIGIO would end the
// program).  take_input_signal() is true once after such SIGIOs (or a
// note_input_waiting()) since it was last called; input_signal_waiting()
// looks without taking.
bool note_input_signals(int fd);
bool take_input_signal();
void note_input_waiting();
bool input_signal_waiting();

// True once for every arrival of SIGWINCH, SIGTSTP (when caught) or SIGCONT
// since the last call with the same signal.  A SIGCONT calls off a SIGTSTP
// that came before it and was not taken yet.
bool take_signal(int signo);

// How many times SIGCONT arrived so far: a program that took a SIGTSTP and
// hands its terminal back before it stops does not stop when a SIGCONT
// came meanwhile (kill -TSTP, then at once kill -CONT).
unsigned continue_count();

// Stops the program (SIGSTOP) unless SIGCONT arrived since continue_count()
// was continues_before, also when it arrives while the stop is on its way;
// returns when the program is continued.
void stop_unless_continued(unsigned continues_before);

}  // namespace lampcore
