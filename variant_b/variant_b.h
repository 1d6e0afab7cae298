// SPDX-License-Identifier: MIT
// funkelwerk_b: the texts of the lamp controller with the short prompts, and
// its flow.  funkelwerk_c shows the same texts, less the code command.
#pragma once

#include "machine/cp437.h"
#include "menu/menu.h"

namespace variant_b {

inline constexpr auto start_prompt = lampcore::cp437_text<"   Abstand      : ">();
inline constexpr auto speed_prompt = lampcore::cp437_text<"   Abstand:">();
inline constexpr auto code_prompt = lampcore::cp437_text<"   Code:">();
inline constexpr auto blink_halves_label = lampcore::cp437_text<"   Ü = Symetrisches blinken">();
inline constexpr auto speed_label = lampcore::cp437_text<"   S = Abstand neu einstellen">();

// The key that ends a shown code is the next command.
inline constexpr lampcore::CodeCommand code{.prompt = code_prompt, .after_shown_code = lampcore::MenuNext::dispatch};

inline constexpr lampcore::MenuVariant menu{
    .start_prompt = start_prompt,
    .speed_prompt = speed_prompt,
    .blink_halves_label = blink_halves_label,
    .speed_label = speed_label,
    .code = &code,
};

// The start dialog with the intro, then the menu loop; ends in the farewell.
[[noreturn]] void flow();

}  // namespace variant_b
