// SPDX-License-Identifier: MIT
// Reading --lamps gpio and the messages of its start.
#include "outputs/gpio_spec.h"

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <vector>

#include "machine/system_message.h"

namespace lampcore {

namespace {

// Turns the text after "gpio:" into a chip, eight lines and the active-low flag, and words the
// errors of the later start. Parsing checks only the text: the count, gaps, repeated entries and
// unknown extras. Whether the chip and its lines exist shows on opening, when an error code or a
// failed search is handed to the message functions here. The offset test is shared by the chip and
// line handling, so both take the same texts for numbers.
std::vector<std::string> split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(separator, start);
        // Empty parts are kept: "17,,27" gives three and an empty text gives one, which lets the
        // caller report a gap instead of shifting the lamps. At the last part the length reaches
        // past the end, and substr cuts it there.
        parts.push_back(text.substr(start, end - start));
        if (end == std::string::npos)
            return parts;
        start = end + 1;
    }
}

const std::string example = "etwa gpio:gpiochip0:17,18,27,22,23,24,25,4";

}  // namespace

// Nine digits at most, so that the value, up to 999999999, fits a 32-bit unsigned. A longer run of
// digits counts as a name.
bool is_gpio_offset(std::string_view line)
{
    return !line.empty() && line.size() <= 9 &&
           std::all_of(line.begin(), line.end(), [](char c) { return c >= '0' && c <= '9'; });
}

GpioSpec parse_gpio_spec(const std::string& argument)
{
    const std::vector<std::string> parts = split(argument, ':');
    // Refuses "gpiochip0" without lines as well as ":17,18" without a chip name.
    if (parts.size() < 2 || parts[0].empty())
        throw std::invalid_argument("--lamps gpio braucht einen Chip und acht Leitungen: gpio:CHIP:LEITUNGEN, " +
                                    example);
    GpioSpec spec;
    spec.chip = parts[0];
    const std::vector<std::string> lines = split(parts[1], ',');
    if (lines.size() != spec.lines.size())
        throw std::invalid_argument(
            "--lamps gpio: " + std::to_string(lines.size()) + (lines.size() == 1 ? " Leitung" : " Leitungen") +
            " angegeben, es braucht genau acht, eine je Lampe, durch Kommas getrennt (" + example + ")");
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].empty())
            throw std::invalid_argument("--lamps gpio: Leitung für Lampe " + std::to_string(i + 1) + " fehlt in '" +
                                        parts[1] + "'");
        // Only the entries before i are searched, so an entry does not match itself; in "17,18,17"
        // the third is caught. The comparison is by text, so an offset and a name for the same
        // line pass here and are found only once the chip is open.
        if (std::find(lines.begin(), lines.begin() + static_cast<long>(i), lines[i]) !=
            lines.begin() + static_cast<long>(i))
            throw std::invalid_argument("--lamps gpio: Leitung " + lines[i] +
                                        " ist zweimal angegeben; jede Lampe braucht ihre eigene");
        spec.lines[i] = lines[i];
    }
    // The extras start at the third part. A trailing colon leaves an empty part, which is refused
    // as unknown.
    for (std::size_t i = 2; i < parts.size(); ++i) {
        if (parts[i] == "active-low")
            spec.active_low = true;
        else
            throw std::invalid_argument("--lamps gpio: unbekannte Angabe '" + parts[i] + "' (möglich: active-low)");
    }
    return spec;
}

// The order of the tests decides: a text with a slash is kept, "0" and "gpiochip0" both become
// "/dev/gpiochip0", and what remains counts as a label.
std::string gpio_chip_device(const std::string& chip)
{
    if (chip.find('/') != std::string::npos)
        return chip;
    if (is_gpio_offset(chip))
        return "/dev/gpiochip" + chip;
    if (chip.rfind("gpiochip", 0) == 0)
        return "/dev/" + chip;
    return "";
}

std::string gpio_missing_chip_message(const std::string& chip)
{
    return "GPIO-Chip " + chip + " gibt es nicht (die vorhandenen zeigt: gpiodetect)";
}

std::string gpio_not_a_chip_message(const std::string& chip, int err)
{
    return chip + " ist kein GPIO-Chip (" + system_message("", err) +
           "): einen Chip wie gpiochip0 angeben (die vorhandenen zeigt: gpiodetect)";
}

// Expects the errno saved right after the failed open. Missing rights come first, since only they
// need the group facts; codes without a case of their own get the system's text.
std::string gpio_open_message(const std::string& chip, int err, const DeviceGroupFacts& facts)
{
    if (err == EACCES || err == EPERM) {
        const std::string device = gpio_chip_device(chip);
        // A label has no device path, so the message names the label itself.
        return permission_message(device.empty() ? chip : device, facts, "gpio");
    }
    if (err == ENOENT)
        return gpio_missing_chip_message(chip);
    if (err == ENOTTY || err == ENODEV || err == EINVAL)
        return gpio_not_a_chip_message(chip, err);
    return system_message("GPIO-Chip " + chip + " lässt sich nicht öffnen", err);
}

std::string gpio_missing_line_message(const std::string& chip_name, const std::string& line, unsigned num_lines)
{
    // A chip with 54 lines gives "0 bis 53". The test for 0 keeps the unsigned subtraction from
    // wrapping to a huge number.
    if (is_gpio_offset(line))
        return "GPIO-Chip " + chip_name + " hat keine Leitung " + line + " (nur 0 bis " +
               std::to_string(num_lines == 0 ? 0 : num_lines - 1) + "; alle zeigt: gpioinfo " + chip_name + ")";
    return "GPIO-Chip " + chip_name + " hat keine Leitung namens " + line + " (die Namen zeigt: gpioinfo " + chip_name +
           ")";
}

std::string gpio_same_line_message(const std::string& chip_name, unsigned offset)
{
    return "GPIO-Leitung " + std::to_string(offset) + " von " + chip_name +
           " ist zweimal angegeben (einmal mit Namen): jede Lampe braucht ihre eigene";
}

std::string gpio_busy_message(const std::string& chip_name, const std::string& line, const std::string& consumer)
{
    const std::string start = "GPIO-Leitung " + line + " von " + chip_name + " ist belegt: ";
    // Without a consumer name there is no program to tell the user to end, so the advice is only
    // to choose another line.
    if (consumer.empty())
        return start + "der Kernel hält sie (ein Treiber oder der Gerätebaum; eine andere Leitung wählen)";
    return start + "\"" + consumer + "\" hält sie (dieses Programm beenden oder eine andere Leitung wählen)";
}

std::string gpio_request_message(const std::string& chip_name, int err)
{
    return system_message("GPIO-Leitungen von " + chip_name + " lassen sich nicht als Ausgänge belegen", err);
}

std::string gpio_failure_notice(const std::string& chip_name, int err)
{
    return system_message("GPIO " + chip_name + " gestört", err);
}

}  // namespace lampcore
