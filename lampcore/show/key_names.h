// SPDX-License-Identifier: MIT
// The names by which files and the command line name keys: "F1", "Hoch",
// "Leer", or the character itself.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "machine/keyboard.h"

namespace lampcore {

// The key text of a name (a character in UTF-8 or one of the names of the
// manual page); nullopt for an unknown name.
std::optional<KeyText> key_from_name(std::string_view name);

// The name of a key text, as key_from_name takes it back.
std::string key_name(const KeyText& key);

}  // namespace lampcore
