// SPDX-License-Identifier: MIT
// What --lamps gpio:CHIP:LINES[:active-low] names, and the German messages
// of a GPIO start that fails.  Kept apart from the libgpiod calls so that a
// build without libgpiod still reads the spec.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "outputs/device_rights.h"

namespace lampcore {

struct GpioSpec {
    std::string chip;                  // a name (gpiochip0), a path, a number or a label
    std::array<std::string, 8> lines;  // lamp 1 to 8: an offset ("17") or a line name
    bool active_low = false;           // a lit lamp is a low level (relay boards)
};

// Reads the text after "gpio:"; throws std::invalid_argument with a German
// message.
GpioSpec parse_gpio_spec(const std::string& argument);

// True when a line is given as an offset (plain decimal digits).
bool is_gpio_offset(std::string_view line);

// The device node a chip description points at: a path as it is, a name
// or number under /dev; "" for a label (known only once it is found).
std::string gpio_chip_device(const std::string& chip);

// Start messages; each names the chip or line and what to do.
std::string gpio_missing_chip_message(const std::string& chip);
std::string gpio_not_a_chip_message(const std::string& chip, int err);
std::string gpio_open_message(const std::string& chip, int err, const DeviceGroupFacts& facts);
std::string gpio_missing_line_message(const std::string& chip_name, const std::string& line, unsigned num_lines);
std::string gpio_same_line_message(const std::string& chip_name, unsigned offset);
// consumer: who holds the line ("" when the kernel gives no name).
std::string gpio_busy_message(const std::string& chip_name, const std::string& line, const std::string& consumer);
std::string gpio_request_message(const std::string& chip_name, int err);

// The notice of a write that failed during the run.
std::string gpio_failure_notice(const std::string& chip_name, int err);

}  // namespace lampcore
