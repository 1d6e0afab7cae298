// SPDX-License-Identifier: MIT
// Storing values in single precision and rounding them to integers, with
// the overflow failure where a value does not fit.
#include <cfloat>
#include <cmath>

#include "io/io.h"

namespace lampcore {

float store_single(long double x, std::source_location where)
{
    if (std::isnan(x))
        return static_cast<float>(x);
    if (std::fabs(x) > static_cast<long double>(FLT_MAX))
        overflow_failure(where);
    return static_cast<float>(x);
}

namespace {

// Nearest whole number, ties to even (the default rounding mode).
long double round_even(long double x) { return std::nearbyint(x); }

}  // namespace

std::int16_t round_to_int16(long double x, std::source_location where)
{
    long double r = round_even(x);
    if (!(r >= -32768.0L && r <= 32767.0L))
        overflow_failure(where);
    return static_cast<std::int16_t>(r);
}

std::int32_t round_to_int32(long double x, std::source_location where)
{
    long double r = round_even(x);
    if (!(r >= -2147483648.0L && r <= 2147483647.0L))
        overflow_failure(where);
    return static_cast<std::int32_t>(r);
}

long double floor_value(long double x) { return std::floor(x); }

}  // namespace lampcore
