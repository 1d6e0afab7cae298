// The lamp bytes of the eleven fixed patterns.
#include "patterns/patterns.h"

namespace lampcore {

namespace {

// Builds the table of the eleven fixed patterns, one row per key. chase rows step through up to
// eight bytes and then go dark, while blink rows alternate between two bytes and stay lit or dark
// as the last byte left them. n says how many of the eight slots a cycle uses: {24, 36, 66, 129}
// fills four.
constexpr Pattern chase(std::string_view key, std::array<std::uint8_t, 8> bytes, std::size_t n)
{
    return Pattern{key, bytes, n, false, true, false};
}

constexpr Pattern blink(std::string_view key, std::uint8_t a, std::uint8_t b, bool takes_half)
{
    // The six slots left out become zero; the count of 2 keeps them out of the cycle.
    return Pattern{key, {a, b}, 2, true, false, takes_half};
}

}  // namespace

const std::array<Pattern, 11> fixed_patterns = {
    chase("q", {1, 2, 4, 8, 16, 32, 64, 128}, 8),         // chase_up
    chase("w", {128, 64, 32, 16, 8, 4, 2, 1}, 8),         // chase_down
    blink("e", 255, 0, true),                             // blink_all
    chase("r", {24, 36, 66, 129}, 4),                     // chase_inside_out
    chase("t", {129, 66, 36, 24}, 4),                     // chase_outside_in
    blink("z", 170, 85, true),                            // blink_alternate
    chase("u", {1, 3, 7, 15, 31, 63, 127, 255}, 8),       // fill_up
    chase("i", {128, 192, 224, 240, 248, 252, 254, 255}, 8),  // fill_down
    chase("o", {24, 60, 126, 255}, 4),                    // fill_inside_out
    chase("p", {255, 126, 60, 24}, 4),                    // fill_outside_in
    blink("\x81", 240, 15, false),                        // blink_halves ("ü")
};

}  // namespace lampcore
