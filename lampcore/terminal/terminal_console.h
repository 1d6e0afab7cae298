// SPDX-License-Identifier: MIT
// The terminal as the PC's keyboard, text screen and clock: raw key input
// decoded into PC key texts, the 80 x 25 screen model drawn at the
// terminal's top-left with the lamp panel beside it, frames coalesced to
// the display rate, and sleeping that keeps the display and the signals
// (resize, stop and continue, the stop signals) serviced.  The terminal is
// written without ever waiting for it: while it takes no more (nobody
// reads it), the rest of the frame waits and newer states are not drawn;
// once it reads again the rest goes out and one frame brings it to the
// latest state.  The terminal is
// restored when the console is destroyed, whatever way the program ends.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "machine/clock.h"
#include "machine/display.h"
#include "machine/keyboard.h"
#include "machine/screen.h"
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

// The shortest time between two frames: about the display rate of 60 Hz.
inline constexpr std::int64_t frame_interval_ns = 16'666'667;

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
    // The output descriptor to wait for while a frame's rest is unsent; -1
    // when there is none (or the terminal said it had room, then took
    // nothing: it is tried again at the next frame time).
    int output_to_watch(std::int64_t now) const;
    // Writes what the terminal takes of the unsent bytes.  True when it
    // took some or nothing was waiting.
    bool push_unsent();
    // Writes the unsent bytes and then tail, waiting a little for the
    // terminal: the last bytes before the terminal is handed back.
    void write_last(const std::string& tail);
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
    // StopSignal{SIGHUP}.
    void read_input();
    [[noreturn]] void hung_up();
    bool terminal_hung_up() const;
    // Raw mode again after the program was stopped, and everything redrawn.
    void take_terminal_again();
    // Writes a frame to the terminal without waiting; what it does not take
    // now stays unsent.
    void write_out(std::string_view bytes);

    int in_fd_;
    int out_fd_;
    NonBlockingOutput writer_;
    RawMode raw_;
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
    std::string unsent_;                 // the rest of a frame the terminal did not take yet
    std::int64_t output_retry_ns_ = -1;  // no waiting for room before this time
    bool output_gone_ = false;           // the terminal takes nothing any more
};

// Opens the terminal console when standard input is a terminal, and
// standard output too when it draws.  Puts the terminal in raw mode; the console's destructor
// restores it.  Throws std::runtime_error with a clear message when the
// terminal cannot be set up.
std::unique_ptr<TerminalConsole> open_terminal_console(const TerminalSettings& settings);

}  // namespace lampcore
