// SPDX-License-Identifier: MIT
// Bytes shown as C string escapes.
#include <cstdio>
#include <string_view>

#include "fuzz_check.h"

namespace fuzz {

std::string printable(std::string_view bytes)
{
    std::string out = "\"";
    for (const char c : bytes) {
        // Where char is signed, a byte such as 0xE4 would be negative and give %02X more than two
        // digits; as unsigned it gives \xE4.
        const auto b = static_cast<unsigned char>(c);
        if (b == '"' || b == '\\') {
            out += '\\';
            out += c;
        } else if (b >= 0x20 && b < 0x7F) {
            out += c;
        } else {
            // An escape takes four characters and the ending zero.
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", b);
            out += buf;
        }
    }
    return out + "\"";
}

}  // namespace fuzz
