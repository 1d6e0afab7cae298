// SPDX-License-Identifier: MIT
// OSC messages as the tests and benchmarks send them, byte by byte as Open
// Sound Control 1.0 writes them: the address, the type tags and the
// arguments, each string with its NUL padded to four bytes, numbers as
// big-endian 32-bit words.
//   osc_message("/funkelwerk/key").s("q").bytes()
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace funkelwerk_test {

class OscMessage {
public:
    explicit OscMessage(std::string_view path) : path_(path) {}
    OscMessage& s(std::string_view text);
    OscMessage& f(float value);
    OscMessage& i(std::int32_t value);
    // The datagram.
    std::string bytes() const;

private:
    std::string path_, tags_ = ",", arguments_;
};

inline OscMessage osc_message(std::string_view path) { return OscMessage(path); }

}  // namespace funkelwerk_test
