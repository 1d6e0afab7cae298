// SPDX-License-Identifier: MIT
// The keys without a character and their PC scan codes.  Such a key comes as
// a key text of two bytes, 0 and the scan code: the key decoder makes them
// from a terminal's bytes, the line editor and the menus read them, and
// files and the command line name them.
#pragma once

#include <cstdint>
#include <string_view>

#include "machine/keyboard.h"

namespace lampcore {

namespace scan {
inline constexpr std::uint8_t f1 = 59, f2 = 60, f3 = 61, f4 = 62, f5 = 63, f6 = 64, f7 = 65, f8 = 66, f9 = 67, f10 = 68,
                              f11 = 133, f12 = 134;
inline constexpr std::uint8_t up = 72, down = 80, left = 75, right = 77, home = 71, end = 79, page_up = 73,
                              page_down = 81, insert = 82, del = 83;
inline constexpr std::uint8_t shift_tab = 15;
inline constexpr std::uint8_t ctrl_at = 3;  // Ctrl-@ (Ctrl-2)
}  // namespace scan

// A key without a character: the name files and the command line give it,
// and its scan codes alone and with Shift, Ctrl and Alt.
struct ScanKey {
    std::string_view name;
    std::uint8_t plain, shift, ctrl, alt;
};

inline constexpr ScanKey scan_keys[] = {
    {"F1", scan::f1, 84, 94, 104},
    {"F2", scan::f2, 85, 95, 105},
    {"F3", scan::f3, 86, 96, 106},
    {"F4", scan::f4, 87, 97, 107},
    {"F5", scan::f5, 88, 98, 108},
    {"F6", scan::f6, 89, 99, 109},
    {"F7", scan::f7, 90, 100, 110},
    {"F8", scan::f8, 91, 101, 111},
    {"F9", scan::f9, 92, 102, 112},
    {"F10", scan::f10, 93, 103, 113},
    {"F11", scan::f11, 135, 137, 139},
    {"F12", scan::f12, 136, 138, 140},
    {"Hoch", scan::up, scan::up, 141, 152},
    {"Runter", scan::down, scan::down, 145, 160},
    {"Links", scan::left, scan::left, 115, 155},
    {"Rechts", scan::right, scan::right, 116, 157},
    {"Pos1", scan::home, scan::home, 119, 151},
    {"Ende", scan::end, scan::end, 117, 159},
    {"BildAuf", scan::page_up, scan::page_up, 132, 153},
    {"BildAb", scan::page_down, scan::page_down, 118, 161},
    {"Einfg", scan::insert, scan::insert, 146, 162},
    {"Entf", scan::del, scan::del, 147, 163},
};

// The row of scan_keys of a plain scan code; one not in the table does not
// compile.
consteval const ScanKey& scan_row(std::uint8_t plain)
{
    for (const ScanKey& k : scan_keys)
        if (k.plain == plain)
            return k;
    throw "no key of that scan code";
}

// The key text of a key without a character.
inline KeyText scan_key(std::uint8_t code) { return KeyText{'\0', static_cast<char>(code)}; }

}  // namespace lampcore
