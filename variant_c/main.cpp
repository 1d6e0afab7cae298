// SPDX-License-Identifier: MIT
// funkelwerk_c: the lamp controller without a code command.
#include "program/run_program.h"
#include "variant_c/variant_c.h"

int main(int argc, char** argv)
{
    return lampcore::run_program(
        argc, argv, {.name = "funkelwerk_c", .variant = "C", .flow = variant_c::flow, .menu = &variant_c::menu});
}
