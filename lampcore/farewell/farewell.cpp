// SPDX-License-Identifier: MIT
// The farewell screen: the V of credit lines and the letters inside it.
#include "farewell/farewell.h"

#include <string_view>

#include "io/engine_state.h"
#include "io/io.h"

namespace lampcore {

namespace {

constexpr std::string_view credit_line = "programmed by Tavro";
constexpr std::string_view letters = "IRBA";
constexpr float last_line = 23;
constexpr long double colour_range = 14;
constexpr std::int16_t letters_line = 10, letters_column = 40, letters_colour = 2;
constexpr std::int32_t pause_length = 10;

// Prints the credit line at line y, column x in a freshly drawn colour from
// 1 to 14.
void credit(float y, long double x)
{
    const float colour = store_single(floor_value(random_unit() * colour_range) + 1);
    set_colour(round_to_int16(colour));
    set_cursor(round_to_int16(y), round_to_int16(x));
    print_line(credit_line);
}

}  // namespace

void farewell_screen()
{
    if (machine().watch)
        machine().watch->farewell();
    set_lamps(0);
    clear_screen();
    set_text_mode();
    seed_random_from_clock();
    clear_screen();
    // The left arm, going down from line 1, column 1.
    for (float y = 1; y <= last_line; y = store_single(y + 1.0L))
        credit(y, y);
    // The right arm, going up from line 23, column 39, to line 1, column 61.
    for (float y = last_line; y >= 1; y = store_single(y - 1.0L))
        credit(y, (25.0L - y) * 2 + y + 12);
    set_cursor(letters_line, letters_column);
    set_colour(letters_colour);
    print_line(letters);
    pause_seconds(pause_length);
    end_program();
}

}  // namespace lampcore
