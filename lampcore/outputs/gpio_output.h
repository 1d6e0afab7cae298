// SPDX-License-Identifier: MIT
// The lamps on eight GPIO lines of one chip, through libgpiod (the Linux
// GPIO character device): lamp n is the n-th line given, high when lit, or
// low with active-low.  The lines are requested as outputs for the consumer
// "funkelwerk", all eight are set in one call per lamp write, and they are
// released on every way out; what they do then is up to the chip's driver.
#pragma once

#include <memory>
#include <string>

#include "machine/lamp_output.h"
#include "outputs/gpio_spec.h"
#include "outputs/lamp_kind.h"

namespace lampcore {

// The consumer name the lines are requested with (gpioinfo shows it).
inline constexpr const char* gpio_consumer = "funkelwerk";

// Opens the chip and requests the lines, all lamps dark; throws
// std::runtime_error with the start message.
std::unique_ptr<LampOutput> open_gpio_output(const GpioSpec& spec);

// The opener of --lamps gpio:CHIP:LINES[:active-low].
std::unique_ptr<LampOutput> open_gpio_output(const std::string& argument, const LampContext& context);

}  // namespace lampcore
