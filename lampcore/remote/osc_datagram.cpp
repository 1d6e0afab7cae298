// SPDX-License-Identifier: MIT
// The shape of an OSC message on the raw bytes.
#include "remote/osc_datagram.h"

#include <cstddef>

namespace lampcore {

namespace {

// An OSC string at pos: bytes up to a NUL, padded with NULs to a multiple
// of four bytes.  Moves pos behind it; false when it is not whole.
bool take_string(std::string_view d, std::size_t& pos)
{
    const std::size_t end = d.find('\0', pos);
    if (end == std::string_view::npos)
        return false;
    const std::size_t next = (end / 4 + 1) * 4;
    if (next > d.size())
        return false;
    for (std::size_t i = end; i < next; ++i)
        if (d[i] != '\0')
            return false;
    pos = next;
    return true;
}

}  // namespace

bool osc_message_shape_ok(std::string_view d)
{
    // A whole number of four-byte words, starting with an address.
    if (d.size() % 4 != 0 || d.empty() || d[0] != '/')
        return false;
    std::size_t pos = 0;
    if (!take_string(d, pos))
        return false;
    const std::size_t tags = pos;
    if (pos >= d.size() || d[pos] != ',' || !take_string(d, pos))
        return false;
    for (std::size_t t = tags + 1; d[t] != '\0'; ++t) {
        switch (d[t]) {
        case 's':
            if (pos >= d.size() || !take_string(d, pos))
                return false;
            break;
        case 'f':
            if (d.size() - pos < 4)
                return false;
            pos += 4;
            break;
        default: return false;  // a type the program does not read: a blob, say
        }
    }
    return pos == d.size();
}

}  // namespace lampcore
