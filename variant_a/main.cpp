// SPDX-License-Identifier: MIT
// funkelwerk_a: the lamp controller with the long prompts.
#include "program/run_program.h"
#include "variant_a/variant_a.h"

int main(int argc, char** argv)
{
    return lampcore::run_program(
        argc, argv, {.name = "funkelwerk_a", .variant = "A", .flow = variant_a::flow, .menu = &variant_a::menu});
}
