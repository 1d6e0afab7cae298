// SPDX-License-Identifier: MIT
// The eleven fixed patterns: their names, keys and lamp bytes, and how each
// waits.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace lampcore {

// Counts added to every wait of the three blink patterns.
inline constexpr float blink_bonus = 10000.0f;

// The constant description of one fixed pattern.
struct Pattern {
    std::string_view name;                // the routine that runs it
    std::string_view key;                 // the key text that selects it in the menus
    std::array<std::uint8_t, 8> bytes{};  // the lamp bytes of one cycle
    std::size_t byte_count = 0;
    bool blink = false;       // waits V + blink_bonus after each byte, else V
    bool ends_dark = false;   // a final 0 with no wait after it
    bool takes_half = false;  // V is half_interval of the step interval, else the interval
};

namespace pattern_rows {

constexpr Pattern chase(std::string_view name, std::string_view key, std::array<std::uint8_t, 8> bytes, std::size_t n)
{
    return {.name = name, .key = key, .bytes = bytes, .byte_count = n, .ends_dark = true};
}

constexpr Pattern blink(std::string_view name, std::string_view key, std::uint8_t a, std::uint8_t b, bool takes_half)
{
    return {.name = name, .key = key, .bytes = {a, b}, .byte_count = 2, .blink = true, .takes_half = takes_half};
}

}  // namespace pattern_rows

// The eleven fixed patterns in menu order.
inline constexpr std::array<Pattern, 11> fixed_patterns = {
    pattern_rows::chase("chase_up", "q", {1, 2, 4, 8, 16, 32, 64, 128}, 8),
    pattern_rows::chase("chase_down", "w", {128, 64, 32, 16, 8, 4, 2, 1}, 8),
    pattern_rows::blink("blink_all", "e", 255, 0, true),
    pattern_rows::chase("chase_inside_out", "r", {24, 36, 66, 129}, 4),
    pattern_rows::chase("chase_outside_in", "t", {129, 66, 36, 24}, 4),
    pattern_rows::blink("blink_alternate", "z", 170, 85, true),
    pattern_rows::chase("fill_up", "u", {1, 3, 7, 15, 31, 63, 127, 255}, 8),
    pattern_rows::chase("fill_down", "i", {128, 192, 224, 240, 248, 252, 254, 255}, 8),
    pattern_rows::chase("fill_inside_out", "o", {24, 60, 126, 255}, 4),
    pattern_rows::chase("fill_outside_in", "p", {255, 126, 60, 24}, 4),
    pattern_rows::blink("blink_halves", "\x81", 240, 15, false),  // the key "ü"
};

// The fixed pattern of that name; a name not in the table does not compile.
consteval const Pattern& fixed_pattern(std::string_view name)
{
    for (const Pattern& p : fixed_patterns)
        if (p.name == name)
            return p;
    throw "no fixed pattern of that name";
}

}  // namespace lampcore
