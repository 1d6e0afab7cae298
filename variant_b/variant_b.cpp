// SPDX-License-Identifier: MIT
// funkelwerk_b: the start dialog, then the menu loop.
#include "variant_b/variant_b.h"

#include "menu/start_dialog.h"

namespace variant_b {

void flow()
{
    lampcore::start_dialog(menu.start_prompt, true);
    lampcore::run_menu(menu);
}

}  // namespace variant_b
