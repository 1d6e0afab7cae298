// The lamp trace file.
#include "outputs/trace_output.h"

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
    const auto ns = static_cast<long long>(when.ns);
    char line[96];
    const int n = std::snprintf(line, sizeof line, "%.0Lf %lld %u\n", when.counts, ns, byte);
    if (n < 0)
        return;
    if (static_cast<std::size_t>(n) < sizeof line) {
        file_.write(std::string_view(line, static_cast<std::size_t>(n)));
        return;
    }
    // A count of many digits.
    std::string long_line(static_cast<std::size_t>(n) + 1, '\0');
    std::snprintf(long_line.data(), long_line.size(), "%.0Lf %lld %u\n", when.counts, ns, byte);
    long_line.pop_back();
    file_.write(long_line);
}

std::unique_ptr<LampOutput> open_trace_output(const std::string& path, const LampContext&)
{
    return std::make_unique<TraceOutput>(path);
}

}  // namespace lampcore
