// The lamp trace file.
#include "outputs/trace_output.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace lampcore {

TraceOutput::TraceOutput(const std::string& path) : path_(path)
{
    file_ = std::fopen(path.c_str(), "we");
    if (!file_)
        throw std::runtime_error("Spurdatei " + path + " kann nicht angelegt werden: " + std::strerror(errno));
    std::setvbuf(file_, nullptr, _IOFBF, 1 << 16);
    std::fputs("# funkelwerk lamp trace: COUNTS NANOSECONDS BYTE\n", file_);
}

TraceOutput::~TraceOutput()
{
    if (file_)
        std::fclose(file_);
}

void TraceOutput::fail(int err)
{
    failure_ = "Spurdatei " + path_ + ": " + std::strerror(err);
    std::fclose(file_);
    file_ = nullptr;
}

void TraceOutput::write(std::uint8_t byte, const LampTime& when)
{
    if (!file_)
        return;
    if (std::fprintf(file_, "%.0Lf %lld %u\n", when.counts, static_cast<long long>(when.ns), byte) < 0)
        fail(errno);
}

std::unique_ptr<LampOutput> open_trace_output(const std::string& path, const LampContext&)
{
    return std::make_unique<TraceOutput>(path);
}

void TraceOutput::flush()
{
    if (file_ && std::fflush(file_) != 0)
        fail(errno);
}

}  // namespace lampcore
