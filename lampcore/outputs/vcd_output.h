// SPDX-License-Identifier: MIT
// A Value Change Dump of the eight lamp lines for waveform viewers: one wire
// per lamp (lamp1 to lamp8) and the whole byte as the bus lamps[7:0], timed
// by the logical clock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "machine/lamp_output.h"
#include "outputs/lamp_kind.h"
#include "outputs/output_file.h"

namespace lampcore {

// The unit of the dump's time stamps: 1, 10 or 100 of 10^exponent seconds.
struct VcdTimescale {
    int factor = 1;     // 1, 10 or 100
    int exponent = -6;  // 0 (s), -3 (ms), -6 (us), -9 (ns), -12 (ps), -15 (fs)
};

// The longest unit from 1 s down to 1 fs that is no longer than one count,
// so that delays of different lengths keep different time stamps.
VcdTimescale vcd_timescale(double counts_per_second);

// The text of a unit as the $timescale section writes it: "1 us".
std::string vcd_timescale_text(const VcdTimescale& scale);

// The time stamp of a logical time in counts; at most vcd_last_time.
std::int64_t vcd_time(long double counts, double counts_per_second, const VcdTimescale& scale);

// The last time stamp a dump holds.
inline constexpr std::int64_t vcd_last_time = INT64_MAX / 2;

// The most counts per second a dump can tell apart: one count is 1 fs, the
// finest unit.
inline constexpr double vcd_most_counts_per_second = 1e15;

class VcdOutput final : public LampOutput {
public:
    // Opens the file (see OutputFile: emptied only by begin()) and writes
    // the header; throws std::runtime_error with a German message when it
    // cannot, or, before the file is touched, when a count is shorter than
    // the finest unit.
    VcdOutput(const std::string& path, double counts_per_second);
    // Writes the last value change.
    ~VcdOutput() override;
    VcdOutput(const VcdOutput&) = delete;
    VcdOutput& operator=(const VcdOutput&) = delete;

    // Several writes at one time stamp leave only the last byte; a byte equal
    // to the one shown adds nothing.  A time beyond the last time stamp ends
    // the dump with a notice.
    void begin() override { file_.begin(); }
    void write(std::uint8_t byte, const LampTime& when) override;
    void flush() override { file_.flush(); }
    std::string notice() const override { return file_.failure(); }

private:
    void emit(std::uint8_t byte, std::int64_t time);

    double counts_per_second_;
    VcdTimescale scale_;
    OutputFile file_;
    std::optional<std::uint8_t> shown_;    // the byte the dump shows now
    std::optional<std::uint8_t> pending_;  // the latest byte, not yet written
    std::int64_t pending_time_ = 0;
};

// The opener of --lamps vcd:FILE, timed by the context's count rate.
std::unique_ptr<LampOutput> open_vcd_output(const std::string& path, const LampContext& context);

}  // namespace lampcore
