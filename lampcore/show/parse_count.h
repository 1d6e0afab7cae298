// SPDX-License-Identifier: MIT
// Whole numbers in the words of the option files and values.
#pragma once

#include <string_view>

namespace lampcore {

// A whole number from min to max, written in decimal digits only.
bool parse_count(std::string_view word, long min, long max, long& value);

}  // namespace lampcore
