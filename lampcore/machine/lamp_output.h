// SPDX-License-Identifier: MIT
// One destination of the lamp byte: the panel on the terminal, a trace file,
// a parallel port, DMX lamps.  Every set_lamps call goes to every output.
#pragma once

#include <cstdint>
#include <string>

namespace lampcore {

// When a lamp write happened.
struct LampTime {
    long double counts = 0;     // logical time: the counts of all finished step delays
    std::int64_t ns = 0;        // monotonic nanoseconds since the program started
    std::int64_t start_ns = 0;  // the monotonic clock at the program's start
};

class LampOutput {
public:
    virtual ~LampOutput() = default;
    // Called once every output has opened, before the first flush: an
    // output that writes a file empties it only now, so that an output that
    // fails to open leaves every file as it was.
    virtual void begin() {}
    // Shows the byte: bit n lights lamp n + 1.  Must not block for long and
    // must not throw; an output that fails reports it through notice().
    virtual void write(std::uint8_t byte, const LampTime& when) = 0;
    // Called at every keyboard poll and at the end: push buffered writes out.
    virtual void flush() {}
    // Empty while the output works; otherwise a short German notice that
    // says what is wrong (shown by the lamp panel).
    virtual std::string notice() const { return {}; }
    // What to tell at the end of the run, on standard error: the notice, and
    // what went wrong in the run and mended itself.
    virtual std::string end_notice() const { return notice(); }
};

}  // namespace lampcore
