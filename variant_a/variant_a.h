// SPDX-License-Identifier: MIT
// funkelwerk_a: the texts of the lamp controller with the long prompts, and
// its flow.
#pragma once

#include "machine/cp437.h"
#include "menu/menu.h"

namespace variant_a {

// The interval prompt, at start-up and for the speed command.
inline constexpr auto interval_prompt =
    lampcore::cp437_text<"   Abstand (ist der Abstand zwischem jedem Übergang(600 = 1 sec.)):">();
inline constexpr auto code_prompt =
    lampcore::cp437_text<"   Code(dezimale Zahl, die Binär das angegebene Muster darstellt):">();
inline constexpr auto blink_halves_label = lampcore::cp437_text<"   Ü = wechsel blinken">();
inline constexpr auto speed_label = lampcore::cp437_text<"   S = Geschwindigkeit neu einstellen">();

// After a shown code the key is dropped and the menu comes again.
inline constexpr lampcore::CodeCommand code{.prompt = code_prompt, .after_shown_code = lampcore::MenuNext::redisplay};

inline constexpr lampcore::MenuVariant menu{
    .start_prompt = interval_prompt,
    .speed_prompt = interval_prompt,
    .blink_halves_label = blink_halves_label,
    .speed_label = speed_label,
    .code = &code,
};

// The start dialog with the intro, then the menu loop; ends in the farewell.
[[noreturn]] void flow();

}  // namespace variant_a
