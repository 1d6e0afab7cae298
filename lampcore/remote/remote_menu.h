// SPDX-License-Identifier: MIT
// The commands a remote offers: the menu's own, the own patterns, tap and
// nudge, each with its key and the menu's texts (UTF-8).
#pragma once

#include <string>
#include <vector>

#include "machine/keyboard.h"

namespace lampcore {

struct RemoteButton {
    enum class Kind { command, own_pattern, tap, faster, slower } kind = Kind::command;
    KeyText key;
    std::string caption;  // what the menu shows for the key: "Q", "Ü", "F5"
    std::string label;    // the menu's text: "Lauflicht hoch"
};

// The menu's name of the command of a key; "" when no button has the key.
std::string command_label(const std::vector<RemoteButton>& buttons, const KeyText& key);

}  // namespace lampcore
