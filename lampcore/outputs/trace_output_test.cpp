// SPDX-License-Identifier: MIT
// The trace's lines: the counts as printf's "%.0Lf" writes them (whole
// counts as they are, fractions rounded to the nearest, halves to the even
// one, counts beyond 2^63 in full), the nanoseconds and the byte, after
// the line of the start time.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "outputs/trace_output.h"

namespace lampcore {
namespace {

std::string printf_line(long double counts, long long ns, unsigned byte)
{
    char buf[160];
    std::snprintf(buf, sizeof buf, "%.0Lf %lld %u\n", counts, ns, byte);
    return buf;
}

TEST(TraceOutput, EachLineIsWhatPrintfWouldWrite)
{
    // clang-format off
    const std::vector<long double> counts = {
        0, 600, 120600, 0.4L, 0.5L, 1.5L, 2.5L, 2.5000001L, 599.9999L, 1234567.5L,
        9.0e18L - 1024, 9.0e18L, 1.0e19L, 1.8446744073709551616e19L, 3.0e30L,
    };
    // clang-format on
    char path[] = "/tmp/trace_output_test_XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    // Before the first write, the clock at the program's start.
    const std::int64_t start_ns = 987'654'321'012'345'678;
    std::string expected =
        "# funkelwerk lamp trace: COUNTS NANOSECONDS BYTE\n# start CLOCK_MONOTONIC 987654321012345678\n";
    {
        TraceOutput trace(path);
        trace.begin();
        long long ns = 0;
        for (const long double c : counts) {
            ns += 1'000'001;
            trace.write(static_cast<std::uint8_t>(ns % 256), LampTime{c, ns, start_ns});
            expected += printf_line(c, ns, static_cast<unsigned>(ns % 256));
        }
        trace.flush();
    }
    std::ifstream in(path);
    std::stringstream got;
    got << in.rdbuf();
    unlink(path);
    EXPECT_EQ(got.str(), expected);
}

}  // namespace
}  // namespace lampcore
