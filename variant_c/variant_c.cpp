// SPDX-License-Identifier: MIT
// funkelwerk_c: the start dialog, then its own menu loop with the intro
// decision after every display of the menu.
#include "variant_c/variant_c.h"

#include "io/io.h"
#include "menu/start_dialog.h"
#include "patterns/patterns.h"

namespace variant_c {

void run_menu()
{
    const std::vector<lampcore::MenuRow> table = lampcore::command_table(menu);
    for (;;) {
        lampcore::show_menu(menu);
        if (lampcore::intro_answer == "j")
            lampcore::run_intro(lampcore::step_interval);
        // The key that ended the intro is dropped.
        lampcore::last_key = "0";
        lampcore::dispatch_until_redisplay(table, menu);
    }
}

void flow()
{
    lampcore::start_dialog(menu.start_prompt, false);
    run_menu();
}

}  // namespace variant_c
