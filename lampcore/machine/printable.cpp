// SPDX-License-Identifier: MIT
// Escaping text from outside for the terminal.
#include "machine/printable.h"

#include <cstdio>

#include "machine/cp437.h"

namespace lampcore {

namespace {

// Characters that draw nothing and change how text around them is read.
bool invisible_format(char32_t cp)
{
    return (cp >= 0x80 && cp <= 0x9F) || cp == 0xAD || (cp >= 0x200B && cp <= 0x200F) ||
           (cp >= 0x2028 && cp <= 0x202E) || (cp >= 0x2060 && cp <= 0x2069) || cp == 0xFEFF;
}

}  // namespace

std::string printable(std::string_view utf8)
{
    std::string out;
    out.reserve(utf8.size());
    while (!utf8.empty()) {
        char32_t cp = 0;
        std::size_t used = utf8_decode(utf8, cp);
        char escape[16];
        if (used == 0 || (cp == 0xFFFD && used == 1 && static_cast<unsigned char>(utf8[0]) >= 0x80)) {
            // No UTF-8 here (or cut off at the end): the byte itself.
            std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned char>(utf8[0]));
            out += escape;
            used = 1;
        } else if ((cp < 0x20 && cp != '\n' && cp != '\t') || cp == 0x7F) {
            std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned>(cp));
            out += escape;
        } else if (invisible_format(cp)) {
            std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(cp));
            out += escape;
        } else {
            out.append(utf8.substr(0, used));
        }
        utf8.remove_prefix(used);
    }
    return out;
}

}  // namespace lampcore
