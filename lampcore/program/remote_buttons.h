// SPDX-License-Identifier: MIT
// The commands the remotes offer, from the running variant's menu.
#pragma once

#include <optional>
#include <vector>

#include "menu/menu.h"
#include "remote/remote_menu.h"

namespace lampcore {

// The keys of the options that are no menu commands.
struct RemoteExtras {
    std::optional<KeyText> tap, faster, slower;
};

// The menu's commands in the menu's order with its own texts (the lamps
// "3" to "7" that its "..." line stands for included), the own patterns of
// the pattern file, then tap and nudge.
std::vector<RemoteButton> remote_buttons(const MenuVariant& variant, const RemoteExtras& extras);

}  // namespace lampcore
