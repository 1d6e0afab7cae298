// SPDX-License-Identifier: MIT
// Reading the lamp trace the programs write with --lamps trace:FILE: a line
// "COUNTS NANOSECONDS BYTE" for each lamp write (the counts of every wait
// ended before it, the monotonic nanoseconds since the start, the lamp
// byte), comment lines beginning with '#'.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace funkelwerk_test {

struct TraceWrite {
    std::string counts_text;  // the first column as written
    long double counts = 0;
    std::int64_t ns = 0;
    int byte = 0;
};

// One line of a trace: its write, or nothing for a comment, a blank line or
// a line that does not read as a write.
std::optional<TraceWrite> parse_trace_line(std::string_view line);

// The writes of a trace's text in order; comments and blank lines are
// skipped, and so are lines that do not read as a write, which go to
// unreadable when it is given.
std::vector<TraceWrite> parse_trace(std::string_view text, std::vector<std::string>* unreadable = nullptr);

// The writes of a trace file ("" when it cannot be read: no writes).
std::vector<TraceWrite> read_trace(const std::string& path);

// The lamp bytes of a trace file, in order.
std::vector<int> trace_bytes(const std::string& path);

}  // namespace funkelwerk_test
