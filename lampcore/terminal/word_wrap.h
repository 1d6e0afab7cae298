// SPDX-License-Identifier: MIT
// Word wrapping for the short texts shown beside the screen (the lamp
// panel's notices, the too-small notice), counted in characters of UTF-8.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lampcore {

// Splits UTF-8 text at blanks into lines of at most width characters; a
// word longer than width is cut.
std::vector<std::string> wrap_words(std::string_view utf8, int width);

// The number of characters (code points) of UTF-8 text.
int utf8_length(std::string_view utf8);

}  // namespace lampcore
