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
#include "machine/scan_codes.h"
#include "terminal/terminfo.h"

namespace lampcore {

// How long bytes that may start a longer sequence wait for the rest before
// they count as what they are (a lone Esc is then the key 27).
inline constexpr std::int64_t escape_timeout_ns = 100'000'000;

// One escape sequence, without its leading Esc, and the key it stands for:
// the character ch, or (ch == 0) the key without a character of that scan
// code.
struct KeySequence {
    std::string_view bytes;
    char ch;
    std::uint8_t scan;
};

// clang-format off
inline constexpr KeySequence key_sequences[] = {
    // Cursor keys: normal and application cursor mode; rxvt's Shift and Ctrl forms.
    {"[A", 0, scan::up}, {"[B", 0, scan::down}, {"[C", 0, scan::right}, {"[D", 0, scan::left},
    {"OA", 0, scan::up}, {"OB", 0, scan::down}, {"OC", 0, scan::right}, {"OD", 0, scan::left},
    {"[a", 0, scan::up}, {"[b", 0, scan::down}, {"[c", 0, scan::right}, {"[d", 0, scan::left},
    {"Oa", 0, scan_row(scan::up).ctrl}, {"Ob", 0, scan_row(scan::down).ctrl},
    {"Oc", 0, scan_row(scan::right).ctrl}, {"Od", 0, scan_row(scan::left).ctrl},
    // Home and End: xterm, VT220 (Find and Select), Linux console, rxvt.
    {"[H", 0, scan::home}, {"[F", 0, scan::end}, {"OH", 0, scan::home}, {"OF", 0, scan::end},
    {"[1~", 0, scan::home}, {"[4~", 0, scan::end}, {"[7~", 0, scan::home}, {"[8~", 0, scan::end},
    // Insert, Delete, Page Up, Page Down.
    {"[2~", 0, scan::insert}, {"[3~", 0, scan::del}, {"[5~", 0, scan::page_up}, {"[6~", 0, scan::page_down},
    // F1 to F4: xterm, VT220; F1 to F5 of the Linux console.
    {"OP", 0, scan::f1}, {"OQ", 0, scan::f2}, {"OR", 0, scan::f3}, {"OS", 0, scan::f4},
    {"[11~", 0, scan::f1}, {"[12~", 0, scan::f2}, {"[13~", 0, scan::f3}, {"[14~", 0, scan::f4},
    {"[[A", 0, scan::f1}, {"[[B", 0, scan::f2}, {"[[C", 0, scan::f3}, {"[[D", 0, scan::f4}, {"[[E", 0, scan::f5},
    // F5 to F12.
    {"[15~", 0, scan::f5}, {"[17~", 0, scan::f6}, {"[18~", 0, scan::f7}, {"[19~", 0, scan::f8},
    {"[20~", 0, scan::f9}, {"[21~", 0, scan::f10}, {"[23~", 0, scan::f11}, {"[24~", 0, scan::f12},
    // Shift-Tab.
    {"[Z", 0, scan::shift_tab},
    // The numeric keypad in application mode.
    {"OM", '\r', 0}, {"OX", '=', 0}, {"Oj", '*', 0}, {"Ok", '+', 0}, {"Ol", ',', 0},
    {"Om", '-', 0}, {"On", '.', 0}, {"Oo", '/', 0},
    {"Op", '0', 0}, {"Oq", '1', 0}, {"Or", '2', 0}, {"Os", '3', 0}, {"Ot", '4', 0},
    {"Ou", '5', 0}, {"Ov", '6', 0}, {"Ow", '7', 0}, {"Ox", '8', 0}, {"Oy", '9', 0},
};
// clang-format on

// Alt with a letter (Esc and the letter from the terminal): the scan codes
// of A to Z on the PC keyboard.
inline constexpr std::uint8_t alt_letter_scans[26] = {
    30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50, 49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44,
};

// Adds the key strings of the terminal in use (from its terminfo entry) to
// the sequences above; they are looked at first.  Replaces those of an
// earlier call.
void use_terminal_keys(std::vector<TerminalKey> keys);

// One step of decoding at the start of bytes: how many bytes it takes and
// the key they make (none for swallowed bytes).  used is 0 when the bytes
// may be the start of something longer; settled says no more bytes will
// come for them, so they are taken as they are.
struct DecodeStep {
    std::size_t used = 0;
    std::optional<KeyText> key;
};
DecodeStep decode_key(std::string_view bytes, bool settled);

// Keys from a stream of terminal bytes that arrive at given times.  Each
// byte is looked at once (a paste of megabytes takes time in proportion to
// its length), and keys are decoded one at a time as they are asked for,
// so that no list of decoded keys builds up.
class KeyDecoder {
public:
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

    std::string waiting_;
    std::size_t pos_ = 0;  // the first byte not decoded yet
    // The ends of the runs of bytes that settled before the next bytes
    // came, in order: each run is decoded on its own.  At most one a byte.
    std::deque<std::size_t> settled_ends_;
    std::int64_t last_arrival_ns_ = 0;
};

}  // namespace lampcore
