// SPDX-License-Identifier: MIT
// The checks inside the fuzz targets.  A failed check ends a libFuzzer run
// with a crash (so the input is kept as a finding) and fails the replay
// test of the normal build.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace fuzz {

// Reports a broken property of the code under test; does not return.
// Defined by the driver: libfuzzer_driver.cpp or replay_test.cpp.
[[noreturn]] void failure(const std::string& what);

// Reports a failure unless condition holds.
inline void expect(bool condition, const std::string& what)
{
    if (!condition)
        failure(what);
}

// True when a file reader's message begins "Zeile N: " with N a line of
// text (the lines counted as the reader counts them, from 1).
inline bool names_a_line(std::string_view message, std::string_view text)
{
    constexpr std::string_view head = "Zeile ";
    if (message.substr(0, head.size()) != head)
        return false;
    std::size_t line = 0, i = head.size();
    for (; i < message.size() && message[i] >= '0' && message[i] <= '9' && i < head.size() + 9; ++i)
        line = line * 10 + static_cast<std::size_t>(message[i] - '0');
    std::size_t lines = 1;
    for (char c : text)
        lines += c == '\n';
    return i > head.size() && message.substr(i, 2) == ": " && line >= 1 && line <= lines;
}

// The bytes as C string escapes, for failure messages.
std::string printable(std::string_view bytes);

}  // namespace fuzz

// The entry point of every target, as libFuzzer calls it.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
