// SPDX-License-Identifier: MIT
// A program run in a pseudo-terminal, watched the way a user sees it: the
// test types bytes, the program's output goes through a real terminal
// emulator (libvterm), and the test reads back cells, colours, the cursor
// and the window title.  It can resize the window (the program gets
// SIGWINCH), send signals, wait for the program to stop or end, and read
// the terminal's mode and any typed bytes the program left unread.
//
// Waiting is always for something to show, with a generous limit, never
// for a fixed time.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <termios.h>
#include <vector>

#include "terminal_emulator.h"

namespace lampcore {

// How long a wait for something to show may take before the test fails.
inline constexpr std::chrono::milliseconds pty_wait_limit{20000};

struct PtyOptions {
    int rows = 25;
    int cols = 80;
    // Extra environment entries "NAME=value", or "NAME" alone to remove
    // it; TERM is xterm-256color unless given here.
    std::vector<std::string> env;
    // When not empty, standard output goes to this file instead (standard
    // input and error stay the terminal).
    std::string stdout_file;
    // The code set the terminal shows the program's bytes in (an 8-bit one
    // as iconv names it); empty: UTF-8.
    std::string code_set;
};

// The options for a window of that size.
inline PtyOptions window_of(int rows, int cols)
{
    PtyOptions o;
    o.rows = rows;
    o.cols = cols;
    return o;
}

// How a program ended.
struct ExitStatus {
    bool exited = false;  // by exit(); code holds the exit code
    int code = -1;
    int signal = 0;  // the signal that killed it, when not exited
};

// True when two terminal modes agree in every flag and control character.
bool same_modes(const termios& a, const termios& b);

// A short description of the flags that differ, for failure messages.
std::string describe_mode_difference(const termios& expected, const termios& actual);

class PtySession {
public:
    // Starts program with args in a new pseudo-terminal of the given size.
    PtySession(const std::string& program, const std::vector<std::string>& args, const PtyOptions& options = {});
    // Kills the program if it still runs.
    ~PtySession();
    PtySession(const PtySession&) = delete;
    PtySession& operator=(const PtySession&) = delete;

    // Types bytes at the keyboard.
    void type(std::string_view bytes);

    // Writes bytes to the terminal as another program would (the shell
    // while the program is stopped, say).
    void shell_writes(std::string_view bytes);

    // Takes what the program wrote into the emulator; waits up to wait for
    // the first bytes.  Returns the number of bytes taken.
    std::size_t pump(std::chrono::milliseconds wait = std::chrono::milliseconds{0});

    // Pumps until done() holds or the limit passes; returns done()'s result.
    bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit = pty_wait_limit);

    // Waits until the text shows somewhere on the screen.
    bool wait_for_text(std::string_view utf8, std::chrono::milliseconds limit = pty_wait_limit);

    // Waits until a row shows exactly this text (blanks at its end dropped).
    bool wait_for_row(int row, std::string_view utf8, std::chrono::milliseconds limit = pty_wait_limit);

    // What the terminal shows.
    const TerminalEmulator& screen() const { return term_; }
    // Every row, blanks at the ends dropped, one per line: for failure messages.
    std::string screen_dump() const;
    // True when the text shows somewhere on the screen.
    bool shows(std::string_view utf8) const;

    // Resizes the window; the program gets SIGWINCH.
    void resize(int rows, int cols);

    void send_signal(int signo);

    // Waits for the program to end, pumping its output meanwhile and taking
    // the rest after it ended.  nullopt when it still runs at the limit.
    std::optional<ExitStatus> wait_exit(std::chrono::milliseconds limit = pty_wait_limit);

    // Waits for the program to stop (SIGSTOP and the like).
    bool wait_stopped(std::chrono::milliseconds limit = pty_wait_limit);

    bool running();
    pid_t pid() const { return pid_; }

    // The pseudo-terminal's mode now, and before the program started.
    termios modes() const;
    const termios& modes_at_start() const { return start_modes_; }
    // Sets the mode, as a shell does when it takes the terminal.
    void set_modes(const termios& t);

    // Bytes typed that nobody read: what the shell would read next.  Call
    // after the program ended.
    std::string unread_input();

    // All bytes the program wrote so far, and their number.
    std::size_t output_bytes() const { return output_bytes_; }
    const std::string& output() const { return output_; }

    // False while the terminal takes no more output: its buffer is full
    // because nobody reads it (pump() reads it).
    bool takes_output() const;

private:
    TerminalEmulator term_;
    int master_ = -1;
    int slave_ = -1;  // kept open: the terminal's mode outlives the program
    pid_t pid_ = -1;
    std::optional<ExitStatus> exit_;
    termios start_modes_{};
    std::size_t output_bytes_ = 0;
    std::string output_;
    void* to_utf8_ = nullptr;  // iconv from the terminal's code set, if not UTF-8
};

}  // namespace lampcore
