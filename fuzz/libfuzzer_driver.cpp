// SPDX-License-Identifier: MIT
// The failure report of a target built for libFuzzer: the message, then an
// abort, which libFuzzer takes as a crash and keeps the input of.
#include <cstdio>
#include <cstdlib>

#include "fuzz_check.h"

namespace fuzz {

void failure(const std::string& what)
{
    std::fprintf(stderr, "fuzz check failed: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

}  // namespace fuzz
