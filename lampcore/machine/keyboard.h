// SPDX-License-Identifier: MIT
// The keyboard as the engine sees it: key texts, line replies and the timed
// pause.  Real keyboards are the terminal and plain standard input; tests use
// a simulated one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace lampcore {

// A key text: empty (no key), one code page 437 byte (a character key), or
// two bytes, 0 and the PC scan code (a key without a character).
using KeyText = std::string;

// Thrown by a keyboard whose input has run out; the program then ends with
// exit code 0.
struct InputEnded {};

class Keyboard {
public:
    virtual ~Keyboard() = default;

    // The next waiting key, or "" at once when none is waiting.
    virtual KeyText poll_key() = 0;

    // Waits for the next key.  Throws InputEnded when there will be none.
    virtual KeyText read_key() = 0;

    // Waits for the next key until the monotonic time deadline_ns; "" when
    // none came by then; a negative deadline waits for ever.  A keyboard
    // without timed waits just waits.
    virtual KeyText read_key_until(std::int64_t /*deadline_ns*/) { return read_key(); }

    // A keyboard that delivers whole reply lines (plain input) returns the
    // next line here, in code page 437 and without its line end, cut after
    // max_length characters (the rest of the line is dropped); one that
    // delivers keys returns nullopt and the prompt edits the line itself.
    // Throws InputEnded when input has run out.
    virtual std::optional<std::string> read_line(std::size_t /*max_length*/) { return std::nullopt; }

    // Waits up to ns nanoseconds, or until a key goes down after the pause
    // began.  That key is not taken: it stays waiting.  True when a key ended
    // the pause.
    virtual bool pause(std::int64_t ns) = 0;

    // Empties the keyboard buffer.
    virtual void discard() {}

    // True when the keys come from a terminal the user types at.
    virtual bool is_terminal() const { return false; }
};

}  // namespace lampcore
