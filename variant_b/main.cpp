// SPDX-License-Identifier: MIT
// funkelwerk_b: the lamp controller with the short prompts.
#include "program/run_program.h"
#include "variant_b/variant_b.h"

int main(int argc, char** argv)
{
    return lampcore::run_program(
        argc, argv, {.name = "funkelwerk_b", .variant = "B", .flow = variant_b::flow, .menu = &variant_b::menu});
}
