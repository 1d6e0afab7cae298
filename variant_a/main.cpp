// funkelwerk_a: the lamp controller with the long prompts.
#include "io/io.h"
#include "machine/cp437.h"
#include "menu/start_dialog.h"
#include "program/run_program.h"

namespace {

constexpr auto interval_prompt =
    lampcore::cp437_text<"   Abstand (ist der Abstand zwischem jedem Übergang(600 = 1 sec.)):">();

void flow()
{
    lampcore::start_dialog(interval_prompt, true);
    lampcore::end_program();
}

}  // namespace

int main(int argc, char** argv)
{
    return lampcore::run_program(argc, argv, {"funkelwerk_a", "A", flow});
}
