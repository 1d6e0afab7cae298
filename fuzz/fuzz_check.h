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

// The bytes as C string escapes, for failure messages.
std::string printable(std::string_view bytes);

}  // namespace fuzz

// The entry point of every target, as libFuzzer calls it.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
