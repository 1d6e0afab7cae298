// Turns the bytes a terminal sends for its keys into PC key texts: UTF-8
// characters into code page 437 bytes, the escape sequences of xterm-like
// terminals, VT220 and the Linux console into 0 and a scan code, control
// bytes into the PC's control characters.  A lone Esc is told from the start
// of a sequence by a short wait; sequences it does not know are swallowed
// whole.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "machine/keyboard.h"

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

inline constexpr KeySequence key_sequences[] = {
    // Cursor keys: normal and application cursor mode; rxvt's Shift and Ctrl forms.
    {"[A", 0, 72}, {"[B", 0, 80}, {"[C", 0, 77}, {"[D", 0, 75},
    {"OA", 0, 72}, {"OB", 0, 80}, {"OC", 0, 77}, {"OD", 0, 75},
    {"[a", 0, 72}, {"[b", 0, 80}, {"[c", 0, 77}, {"[d", 0, 75},
    {"Oa", 0, 141}, {"Ob", 0, 145}, {"Oc", 0, 116}, {"Od", 0, 115},
    // Home and End: xterm, VT220 (Find and Select), Linux console, rxvt.
    {"[H", 0, 71}, {"[F", 0, 79}, {"OH", 0, 71}, {"OF", 0, 79},
    {"[1~", 0, 71}, {"[4~", 0, 79}, {"[7~", 0, 71}, {"[8~", 0, 79},
    // Insert, Delete, Page Up, Page Down.
    {"[2~", 0, 82}, {"[3~", 0, 83}, {"[5~", 0, 73}, {"[6~", 0, 81},
    // F1 to F4: xterm, VT220; F1 to F5 of the Linux console.
    {"OP", 0, 59}, {"OQ", 0, 60}, {"OR", 0, 61}, {"OS", 0, 62},
    {"[11~", 0, 59}, {"[12~", 0, 60}, {"[13~", 0, 61}, {"[14~", 0, 62},
    {"[[A", 0, 59}, {"[[B", 0, 60}, {"[[C", 0, 61}, {"[[D", 0, 62}, {"[[E", 0, 63},
    // F5 to F12.
    {"[15~", 0, 63}, {"[17~", 0, 64}, {"[18~", 0, 65}, {"[19~", 0, 66},
    {"[20~", 0, 67}, {"[21~", 0, 68}, {"[23~", 0, 133}, {"[24~", 0, 134},
    // Shift-Tab.
    {"[Z", 0, 15},
    // The numeric keypad in application mode.
    {"OM", '\r', 0}, {"OX", '=', 0}, {"Oj", '*', 0}, {"Ok", '+', 0}, {"Ol", ',', 0},
    {"Om", '-', 0}, {"On", '.', 0}, {"Oo", '/', 0},
    {"Op", '0', 0}, {"Oq", '1', 0}, {"Or", '2', 0}, {"Os", '3', 0}, {"Ot", '4', 0},
    {"Ou", '5', 0}, {"Ov", '6', 0}, {"Ow", '7', 0}, {"Ox", '8', 0}, {"Oy", '9', 0},
};

// The PC scan codes of a key without a character pressed with Shift, Ctrl
// or Alt (xterm reports these as a modifier parameter, as in Esc [ 1 ; 5 A).
struct ModifiedKey {
    std::uint8_t plain, shift, ctrl, alt;
};

inline constexpr ModifiedKey modified_keys[] = {
    {59, 84, 94, 104}, {60, 85, 95, 105}, {61, 86, 96, 106}, {62, 87, 97, 107},
    {63, 88, 98, 108}, {64, 89, 99, 109}, {65, 90, 100, 110}, {66, 91, 101, 111},
    {67, 92, 102, 112}, {68, 93, 103, 113}, {133, 135, 137, 139}, {134, 136, 138, 140},
    {72, 72, 141, 152}, {80, 80, 145, 160}, {75, 75, 115, 155}, {77, 77, 116, 157},
    {71, 71, 119, 151}, {79, 79, 117, 159}, {73, 73, 132, 153}, {81, 81, 118, 161},
    {82, 82, 146, 162}, {83, 83, 147, 163},
};

// Alt with a letter (Esc and the letter from the terminal): the scan codes
// of A to Z on the PC keyboard.
inline constexpr std::uint8_t alt_letter_scans[26] = {
    30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
    49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44,
};

// One step of decoding at the start of bytes: how many bytes it takes and
// the key they make (none for swallowed bytes).  used is 0 when the bytes
// may be the start of something longer; settled says no more bytes will
// come for them, so they are taken as they are.
struct DecodeStep {
    std::size_t used = 0;
    std::optional<KeyText> key;
};
DecodeStep decode_key(std::string_view bytes, bool settled);

// Keys from a stream of terminal bytes that arrive at given times.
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

    // Forgets every waiting byte and key.
    void clear();

private:
    // Decodes the waiting bytes into ready_, as far as they go.
    void decode_waiting(bool settled);

    std::deque<KeyText> ready_;
    std::string waiting_;
    std::int64_t last_arrival_ns_ = 0;
};

}  // namespace lampcore
