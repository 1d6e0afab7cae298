// SPDX-License-Identifier: MIT
// The random generator, seeded from the time of day.
#include <cmath>

#include "io/io.h"
#include "io/state.h"
#include "machine/clock.h"

namespace lampcore {

void seed_random_from_clock()
{
    // Hundredths of a second since midnight.
    const auto hundredths = static_cast<std::uint32_t>(std::llround(seconds_since_midnight() * 100.0));
    detail::state().random.seed(hundredths);
}

float random_unit()
{
    // 24 random bits over 2^24: every value is exact in single precision and
    // below 1.
    const std::uint32_t bits = detail::state().random() >> 8;
    return static_cast<float>(bits) / 16777216.0f;
}

}  // namespace lampcore
