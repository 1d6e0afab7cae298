// SPDX-License-Identifier: MIT
// funkelwerk_c: the lamp controller without a code command, whose menu comes
// before the intro and whose intro runs again after every new interval.  It
// shows the texts of funkelwerk_b, less the code command.
#pragma once

#include "menu/menu.h"
#include "variant_b/variant_b.h"

namespace variant_c {

inline constexpr lampcore::MenuVariant menu{
    .start_prompt = variant_b::start_prompt,
    .speed_prompt = variant_b::speed_prompt,
    .blink_halves_label = variant_b::blink_halves_label,
    .speed_label = variant_b::speed_label,
    .code = nullptr,
};

// The menu loop: the menu, the intro when the answer was "j", last_key :=
// "0", the dispatch until a command asks for the menu again.  Never returns.
[[noreturn]] void run_menu();

// The start dialog without the intro, then the menu loop; ends in the
// farewell.
[[noreturn]] void flow();

}  // namespace variant_c
