// SPDX-License-Identifier: MIT
// The shape of an OSC message, checked on the raw bytes of a datagram before
// liblo reads it.  liblo trusts parts of a message that it has not checked
// yet (a blob's length past the end of the datagram), so only messages that
// the program can take reach it: one whole message, no bundle, its address
// and type tags whole and padded, and arguments only of the types the
// program reads, each one whole.
#pragma once

#include <string_view>

namespace lampcore {

// True when datagram is one OSC message of that shape; the arguments the
// program reads are strings (s) and 32-bit floats (f).
bool osc_message_shape_ok(std::string_view datagram);

}  // namespace lampcore
