// SPDX-License-Identifier: MIT
// The lamps on the data lines D0 to D7 of a parallel port, through the Linux
// user-space parallel-port driver (ppdev): no root, only the port's group.
#pragma once

#include <cstdint>
#include <string>

#include "machine/lamp_output.h"
#include "machine/unique_fd.h"
#include "outputs/device_rights.h"
#include "outputs/lamp_kind.h"

namespace lampcore {

// The parallel port used when parport has no device.
inline constexpr const char* default_parport_device = "/dev/parport0";

// The start-up step that failed.
enum class ParportStep { open, exclusive, claim, set_mode };

// What the machine says about a device, for the advice in a start message.
struct ParportFacts : DeviceGroupFacts {
    bool ppdev_loaded = false;  // the ppdev module is in the kernel
    bool other_device = false;  // a device node of another driver than ppdev (a terminal)
};

// Looks up the facts for a device.
ParportFacts read_parport_facts(const std::string& device);

// The German message for a failed start-up step: names the device and the fix.
std::string parport_start_message(const std::string& device, ParportStep step, int err, const ParportFacts& facts);

class ParportOutput final : public LampOutput {
public:
    // Opens the device, claims the port for this program alone and sets
    // compatibility mode; throws std::runtime_error with the start message.
    explicit ParportOutput(const std::string& device);
    // Releases the port and closes the device.  The pins keep the last byte.
    ~ParportOutput() override;
    ParportOutput(const ParportOutput&) = delete;
    ParportOutput& operator=(const ParportOutput&) = delete;

    // Writes the byte to the data register (PPWDATA).
    void write(std::uint8_t byte, const LampTime& when) override;
    std::string notice() const override { return failure_; }

private:
    std::string device_;
    UniqueFd fd_;
    bool claimed_ = false;
    std::string failure_;
};

// Checks the device of --lamps parport:DEVICE.
void check_parport_device(const std::string& device);

// The opener of --lamps parport[:DEVICE].
std::unique_ptr<LampOutput> open_parport_output(const std::string& device, const LampContext& context);

}  // namespace lampcore
