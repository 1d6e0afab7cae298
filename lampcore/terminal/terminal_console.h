// SPDX-License-Identifier: MIT
// The terminal as the PC's keyboard, text screen and clock: raw key input
// decoded into PC key texts, the 80 x 25 screen model drawn at the
// terminal's top-left with the lamp panel beside it, frames coalesced to
// the display rate (written by terminal/frame_sender without ever waiting
// for the terminal), and sleeping that keeps the display and the signals
// (resize, stop and continue, the stop signals) serviced.  Typed input
// tells of its arrival (machine/input_arrival), so the look for a key at a
// step's deadline asks the kernel nothing unless input came.  The terminal
// is restored when the console is destroyed, whatever way the program ends.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "machine/clock.h"
#include "machine/display.h"
#include "machine/input_arrival.h"
#include "machine/keyboard.h"
#include "machine/screen.h"
#include "terminal/frame_sender.h"
#include "terminal/key_decoder.h"
#include "terminal/raw_mode.h"
#include "terminal/renderer.h"
#include "terminal/tty.h"

namespace lampcore {

struct TerminalSettings {
    bool panel = false;        // draw the lamp panel
    bool panel_ascii = false;  // draw it in ASCII: the terminal shows no block glyphs
    // Draw the screen on standard output with the sequences of caps.
    // Without, the console is the keyboard and the clock only and writes
    // nothing: another display shows the screen.
    bool draw = true;
    // The terminal in use (from terminfo): its key strings are decoded, and
    // the screen is drawn with its sequences.
    TerminalCaps caps;
};

class TerminalConsole final : public Keyboard, public Display, public Clock {
public:
    // Takes the terminal on standard input and output and switches it to raw
    // input.  Throws std::runtime_error when that fails.
    explicit TerminalConsole(const TerminalSettings& settings);
    ~TerminalConsole() override;
    TerminalConsole(const TerminalConsole&) = delete;
    TerminalConsole& operator=(const TerminalConsole&) = delete;

    // Keyboard
    KeyText poll_key() override;
    KeyText read_key() override;
    KeyText read_key_until(std::int64_t deadline_ns) override;
    bool pause(std::int64_t ns) override;
    void discard() override;

    // Display: every notice redraws what changed.
    void cleared(const Screen& s) override { show(s); }
    void printed(const Screen& s, std::string_view) override { show(s); }
    void new_line(const Screen& s) override { show(s); }
    void replied(const Screen& s, std::string_view) override { show(s); }
    void changed(const Screen& s) override { show(s); }
    void lamps(std::uint8_t byte) override;
    void lamp_notice(std::string_view text) override;
    void beep() override;
    void flush() override;

    // Keyboard and Display
    bool is_terminal() const override { return true; }

    // Clock
    std::int64_t now_ns() override;
    void sleep_until(std::int64_t deadline_ns) override;

private:
    // Takes the latest screen model and draws it when a frame is due.
    void show(const Screen& s);
    // Draws the panel's change when a frame is due (with the panel on).
    void panel_changed();
    // Draws the latest state if it changed and a frame is due (or at once
    // when force is true).
    void draw_if_due(std::int64_t now, bool force);
    // The time the next wait must end to draw a pending frame; -1 when none.
    std::int64_t frame_deadline(std::int64_t now) const;
    // The earlier of deadline_ns and the frame deadline (-1: neither).
    std::int64_t wake_time(std::int64_t now, std::int64_t deadline_ns) const;
    // Handles the signals that arrived: stop signals throw StopSignal; a
    // resize redraws; SIGTSTP hands the terminal back and stops the program.
    // True when something was handled.
    bool service_signals();
    // Stops the program after handing the terminal back, and takes it again
    // when the program is continued; no stop when SIGCONT arrived since
    // continue_count() was continues_before.
    void suspend(unsigned continues_before);
    // Waits for input on input_fd (when not negative), a signal, the
    // terminal taking unsent bytes, or the monotonic deadline (when not
    // negative).
    WaitResult wait(int input_fd, std::int64_t deadline_ns);
    // The input descriptor to wait for: -1 while the key decoder holds
    // enough typed bytes.
    int input_to_watch() const;
    // Reads the bytes that wait on the terminal into the key decoder, as
    // many as it has room for; a terminal that hung up throws
    // StopSignal{SIGHUP}.  With only_if_arrived, reads only when input
    // arrived since the last read (no system call otherwise).
    void read_input(bool only_if_arrived = false);
    [[noreturn]] void hung_up();
    bool terminal_hung_up() const;
    // Raw mode again after the program was stopped, and everything redrawn.
    void take_terminal_again();

    int in_fd_;
    int out_fd_;
    FrameSender sender_;
    RawMode raw_;
    InputArrival input_;
    UniqueFd timer_;
    KeyDecoder keys_;
    ScreenRenderer renderer_;
    bool panel_;
    bool draw_;
    Screen model_{};
    std::uint8_t lamp_byte_ = 0;
    std::string notice_;
    TerminalSize size_{};
    bool dirty_ = false;  // the model, lamps or size changed since the last frame
    std::int64_t next_frame_ns_ = 0;
};

// Opens the terminal console when standard input is a terminal, and
// standard output too when it draws.  Puts the terminal in raw mode; the console's destructor
// restores it.  Throws std::runtime_error with a clear message when the
// terminal cannot be set up.
std::unique_ptr<TerminalConsole> open_terminal_console(const TerminalSettings& settings);

}  // namespace lampcore
