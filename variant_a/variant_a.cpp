// SPDX-License-Identifier: MIT
// funkelwerk_a: the start dialog, then the menu loop.
#include "variant_a/variant_a.h"

#include "menu/start_dialog.h"

namespace variant_a {

void flow()
{
    lampcore::start_dialog(menu.start_prompt, true);
    lampcore::run_menu(menu);
}

}  // namespace variant_a
