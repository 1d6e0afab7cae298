// SPDX-License-Identifier: MIT
// Turns the bytes a terminal sends for its keys into PC key texts:
// characters of the locale's code set (UTF-8 or an 8-bit one) into code
// page 437 bytes, the key strings the terminal's terminfo entry declares and
// the escape sequences of xterm-like terminals, VT220 and the Linux console
// into 0 and a scan code, control bytes into the PC's control characters.  A lone Esc is told from the start
// of a sequence by a short wait; sequences it does not know are swallowed
// whole.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "machine/keyboard.h"
#include "terminal/terminfo.h"

namespace lampcore {

// How long bytes that may start a longer sequence wait for the rest before
// they count as what they are (a lone Esc is then the key 27).
inline constexpr std::int64_t escape_timeout_ns = 100'000'000;

// One step of decoding at the start of bytes: how many bytes it takes and
// the key they make (none for swallowed bytes).  used is 0 when the bytes
// may be the start of something longer; settled says no more bytes will
// come for them, so they are taken as they are.  The key strings of the
// terminal (from its terminfo entry) are looked at before the sequences the
// decoder knows itself.
struct DecodeStep {
    std::size_t used = 0;
    std::optional<KeyText> key;
};
DecodeStep decode_key(std::string_view bytes, bool settled, const std::vector<TerminalKey>& terminal_keys);

// Keys from a stream of terminal bytes that arrive at given times.  Each
// byte is looked at once (a paste of megabytes takes time in proportion to
// its length), and keys are decoded one at a time as they are asked for,
// so that no list of decoded keys builds up.
class KeyDecoder {
public:
    // Decodes the key strings of the terminal in use (from its terminfo
    // entry) besides the sequences of the terminals it knows.
    explicit KeyDecoder(std::vector<TerminalKey> terminal_keys = {}) : terminal_keys_(std::move(terminal_keys)) {}

    // Adds bytes that arrived at now_ns.  Bytes still waiting from before
    // that have settled meanwhile are decoded first, on their own.
    void feed(std::string_view bytes, std::int64_t now_ns);

    // The next complete key, if any.  Bytes that may start a longer sequence
    // wait until escape_timeout_ns after the latest arrival.
    std::optional<KeyText> next(std::int64_t now_ns);

    // When the waiting bytes settle; nullopt when none wait.
    std::optional<std::int64_t> settle_deadline() const;

    // How many bytes wait to be decoded.
    std::size_t waiting() const { return waiting_.size() - pos_; }

    // Forgets every waiting byte and key.
    void clear();

private:
    // Drops the bytes decoded already once they are the larger part.
    void compact();

    std::vector<TerminalKey> terminal_keys_;
    std::string waiting_;
    std::size_t pos_ = 0;  // the first byte not decoded yet
    // The ends of the runs of bytes that settled before the next bytes
    // came, in order: each run is decoded on its own.  At most one a byte.
    std::deque<std::size_t> settled_ends_;
    std::int64_t last_arrival_ns_ = 0;
};

}  // namespace lampcore
