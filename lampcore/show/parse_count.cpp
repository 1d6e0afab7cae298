// SPDX-License-Identifier: MIT
// Whole numbers in the words of the option files and values.
#include "show/parse_count.h"

namespace lampcore {

bool parse_count(std::string_view word, long min, long max, long& value)
{
    if (word.empty() || word.size() > 9)
        return false;
    long v = 0;
    for (char c : word) {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + (c - '0');
    }
    if (v < min || v > max)
        return false;
    value = v;
    return true;
}

}  // namespace lampcore
