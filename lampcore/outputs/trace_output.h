// SPDX-License-Identifier: MIT
// A text trace of every lamp write: "COUNTS NANOSECONDS BYTE" per line,
// after a line "# start CLOCK_MONOTONIC NANOSECONDS" with the clock's
// reading at the program's start, so that the times can be set beside
// those of other programs on the same machine.
#pragma once

#include <string>

#include "machine/lamp_output.h"
#include "outputs/lamp_kind.h"
#include "outputs/output_file.h"

namespace lampcore {

class TraceOutput final : public LampOutput {
public:
    // Opens the file (see OutputFile: emptied only by begin()); throws
    // std::runtime_error with a German message when it cannot.
    explicit TraceOutput(const std::string& path);

    void begin() override { file_.begin(); }
    void write(std::uint8_t byte, const LampTime& when) override;
    void flush() override { file_.flush(); }
    std::string notice() const override { return file_.failure(); }

private:
    OutputFile file_;
    bool started_ = false;
};

// The opener of --lamps trace:FILE.
std::unique_ptr<LampOutput> open_trace_output(const std::string& path, const LampContext& context);

}  // namespace lampcore
