// A text trace of every lamp write: "COUNTS NANOSECONDS BYTE" per line.
#pragma once

#include <cstdio>
#include <string>

#include "machine/lamp_output.h"
#include "outputs/lamp_kind.h"

namespace lampcore {

class TraceOutput final : public LampOutput {
public:
    // Opens (creates or truncates) the file; throws std::runtime_error with
    // a German message when it cannot.
    explicit TraceOutput(const std::string& path);
    ~TraceOutput() override;
    TraceOutput(const TraceOutput&) = delete;
    TraceOutput& operator=(const TraceOutput&) = delete;

    void write(std::uint8_t byte, const LampTime& when) override;
    void flush() override;
    std::string notice() const override { return failure_; }

private:
    void fail(int err);

    std::string path_;
    std::FILE* file_ = nullptr;
    std::string failure_;
};

// The opener of --lamps trace:FILE.
std::unique_ptr<LampOutput> open_trace_output(const std::string& path, const LampContext& context);

}  // namespace lampcore
