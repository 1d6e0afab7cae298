// SPDX-License-Identifier: MIT
// OSC messages byte by byte.
#include "osc_message.h"

#include <bit>

namespace funkelwerk_test {

namespace {

// Builds the type tags and the arguments in two separate strings as values are chained on, and
// joins them behind the path in bytes(). The padding counts from the start of the string it
// appends to, which works because each append leaves a multiple of four bytes.
void add_padded(std::string& out, std::string_view text)
{
    out += text;
    out += '\0';
    // "abc" with its NUL fills 4 bytes and gets nothing more; "abcd" makes 5 and gets 3.
    out.append((4 - out.size() % 4) % 4, '\0');
}

void add_word(std::string& out, std::uint32_t word)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out += static_cast<char>((word >> shift) & 0xFF);
}

}  // namespace

OscMessage& OscMessage::s(std::string_view text)
{
    tags_ += 's';
    add_padded(arguments_, text);
    return *this;
}

OscMessage& OscMessage::f(float value)
{
    tags_ += 'f';
    add_word(arguments_, std::bit_cast<std::uint32_t>(value));
    return *this;
}

OscMessage& OscMessage::i(std::int32_t value)
{
    tags_ += 'i';
    add_word(arguments_, static_cast<std::uint32_t>(value));
    return *this;
}

std::string OscMessage::bytes() const
{
    std::string out;
    add_padded(out, path_);
    add_padded(out, tags_);
    return out + arguments_;
}

}  // namespace funkelwerk_test
