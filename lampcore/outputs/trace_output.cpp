// SPDX-License-Identifier: MIT
// The lamp trace file.
#include "outputs/trace_output.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace lampcore {

TraceOutput::TraceOutput(const std::string& path) : file_("Spurdatei", path)
{
    file_.write("# funkelwerk lamp trace: COUNTS NANOSECONDS BYTE\n");
}

void TraceOutput::write(std::uint8_t byte, const LampTime& when)
{
    if (!file_.ok())
        return;
    if (!started_) {
        started_ = true;
        std::array<char, 64> start;
        const char* end =
            std::to_chars(start.data(), start.data() + start.size(), static_cast<long long>(when.start_ns)).ptr;
        file_.write("# start CLOCK_MONOTONIC ");
        file_.write(std::string_view(start.data(), static_cast<std::size_t>(end - start.data())));
        file_.write("\n");
    }
    // Formatted as printf's "%.0Lf %lld %u\n" would, without the C
    // library's stream and locale machinery: this runs at every step.
    std::array<char, 96> line;
    // Counts below 2^63 round as printf rounds them (to nearest, ties to
    // even, in the rounding mode of the moment) into a whole number; for
    // this type to_chars itself goes through the C library's printf.
    const bool whole = when.counts >= 0 && when.counts < 9.0e18L;
    const auto [counts_end, error] =
        whole ? std::to_chars(line.data(), line.data() + 48, static_cast<long long>(std::nearbyint(when.counts)))
              : std::to_chars(line.data(), line.data() + 48, when.counts, std::chars_format::fixed, 0);
    if (error == std::errc()) {
        std::size_t n = static_cast<std::size_t>(counts_end - line.data());
        line[n++] = ' ';
        n = static_cast<std::size_t>(
            std::to_chars(line.data() + n, line.data() + 72, static_cast<long long>(when.ns)).ptr - line.data());
        line[n++] = ' ';
        n = static_cast<std::size_t>(std::to_chars(line.data() + n, line.data() + 90, static_cast<unsigned>(byte)).ptr -
                                     line.data());
        line[n++] = '\n';
        file_.write(std::string_view(line.data(), n));
        return;
    }
    // A count of many digits.
    const auto ns = static_cast<long long>(when.ns);
    std::string long_line(
        static_cast<std::size_t>(std::snprintf(nullptr, 0, "%.0Lf %lld %u\n", when.counts, ns, byte)) + 1, '\0');
    std::snprintf(long_line.data(), long_line.size(), "%.0Lf %lld %u\n", when.counts, ns, byte);
    long_line.pop_back();
    file_.write(long_line);
}

std::unique_ptr<LampOutput> open_trace_output(const std::string& path, const LampContext&)
{
    return std::make_unique<TraceOutput>(path);
}

}  // namespace lampcore
