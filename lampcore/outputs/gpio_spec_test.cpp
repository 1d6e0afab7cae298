// SPDX-License-Identifier: MIT
// Tests of --lamps gpio as far as they need no GPIO chip: the spec, the
// device a chip description points at, and the start messages with their
// advice.  The real chip is tried in the virtual machine's tests.
#include <gtest/gtest.h>

#include <cerrno>
#include <stdexcept>

#include "outputs/gpio_spec.h"

namespace lampcore {
namespace {

// Runs tables of cases through the GPIO spec parser, the step from chip name to device path, and
// the builders of the German messages. Each row pairs an input with the exact result, and messages
// are compared as whole strings, so a changed wording has to be changed here as well. The tests
// share no state. The message test passes error numbers and group facts in by hand, so no device
// has to fail for a message to be seen.
TEST(GpioSpec, ReadsChipLinesAndActiveLow)
{
    struct Case {
        const char* argument;
        const char* chip;
        // Lines stay text, so numbers and names such as GPIO17 take the same path. The position is
        // the lamp: the first entry belongs to lamp 1, the eighth to lamp 8.
        std::array<std::string, 8> lines;
        bool active_low;
    };
    // The four rows name the chip by device name, path, label and bare number, and each comes back
    // as written: "1" is not turned into a path at this stage. The last row counts down from 7 to
    // 0, so a parser that sorted the lines would fail it.
    const Case cases[] = {
        {"gpiochip0:17,18,27,22,23,24,25,4", "gpiochip0", {"17", "18", "27", "22", "23", "24", "25", "4"}, false},
        {"/dev/gpiochip2:0,1,2,3,4,5,6,7:active-low", "/dev/gpiochip2", {"0", "1", "2", "3", "4", "5", "6", "7"}, true},
        {"pinctrl-bcm2711:GPIO17,GPIO18,GPIO27,GPIO22,GPIO23,GPIO24,GPIO25,GPIO4",
         "pinctrl-bcm2711",
         {"GPIO17", "GPIO18", "GPIO27", "GPIO22", "GPIO23", "GPIO24", "GPIO25", "GPIO4"},
         false},
        {"1:7,6,5,4,3,2,1,0", "1", {"7", "6", "5", "4", "3", "2", "1", "0"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument);
        const GpioSpec spec = parse_gpio_spec(c.argument);
        EXPECT_EQ(spec.chip, c.chip);
        EXPECT_EQ(spec.lines, c.lines);
        EXPECT_EQ(spec.active_low, c.active_low);
    }
}

TEST(GpioSpec, RefusesWhatCannotNameEightLines)
{
    struct Case {
        const char* argument;
        const char* message;
    };
    // The first two rows share a message because a missing colon and an empty chip are the same
    // mistake to the user. "0,1,2,,4,5,6,7" has eight pieces when the empty one is counted, so the
    // complaint is about lamp 4 and not about the number of lines. A colon at the very end gives
    // an empty option, which is refused and not ignored.
    constexpr Case cases[] = {
        {"gpiochip0", "--lamps gpio braucht einen Chip und acht Leitungen: gpio:CHIP:LEITUNGEN, "
                      "etwa gpio:gpiochip0:17,18,27,22,23,24,25,4"},
        {":0,1,2,3,4,5,6,7", "--lamps gpio braucht einen Chip und acht Leitungen: gpio:CHIP:LEITUNGEN, "
                             "etwa gpio:gpiochip0:17,18,27,22,23,24,25,4"},
        {"gpiochip0:17", "--lamps gpio: 1 Leitung angegeben, es braucht genau acht, eine je Lampe, durch Kommas "
                         "getrennt (etwa gpio:gpiochip0:17,18,27,22,23,24,25,4)"},
        {"gpiochip0:0,1,2,3,4,5,6,7,8", "--lamps gpio: 9 Leitungen angegeben, es braucht genau acht, eine je Lampe, "
                                        "durch Kommas getrennt (etwa gpio:gpiochip0:17,18,27,22,23,24,25,4)"},
        {"gpiochip0:0,1,2,,4,5,6,7", "--lamps gpio: Leitung für Lampe 4 fehlt in '0,1,2,,4,5,6,7'"},
        {"gpiochip0:0,1,2,3,4,5,6,0", "--lamps gpio: Leitung 0 ist zweimal angegeben; jede Lampe braucht ihre eigene"},
        {"gpiochip0:0,1,2,3,4,5,6,7:active-high",
         "--lamps gpio: unbekannte Angabe 'active-high' (möglich: active-low)"},
        {"gpiochip0:0,1,2,3,4,5,6,7:", "--lamps gpio: unbekannte Angabe '' (möglich: active-low)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument);
        try {
            parse_gpio_spec(c.argument);
            // Reached only when the parser returned without throwing; otherwise a bad spec that is
            // accepted would pass unnoticed. The failure does not end the loop, so the remaining
            // rows still run.
            ADD_FAILURE() << "taken";
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

TEST(GpioSpec, ChipDescriptionPointsAtItsDevice)
{
    struct Case {
        const char* chip;
        const char* device;
    };
    // Both rows with a slash come back unchanged, and a bare number gets the /dev/gpiochip prefix.
    // The empty result tells the caller that no path follows from the name alone.
    constexpr Case cases[] = {
        {"gpiochip0", "/dev/gpiochip0"},
        {"/dev/gpiochip3", "/dev/gpiochip3"},
        {"./chip", "./chip"},
        {"2", "/dev/gpiochip2"},
        {"pinctrl-bcm2835", ""},  // a label: found by looking at every chip
    };
    for (const Case& c : cases)
        EXPECT_EQ(gpio_chip_device(c.chip), c.device) << c.chip;
}

// Builds the facts for a device that belongs to group gpio. The two flags differ when a user was
// added to the group but has not logged in again: listed is then true and in_session false.
DeviceGroupFacts gpio_group(bool listed, bool in_session)
{
    DeviceGroupFacts facts;
    facts.group = "gpio";
    facts.listed_in_group = listed;
    facts.session_in_group = in_session;
    facts.user = "pi";
    return facts;
}

TEST(GpioMessage, NamesTheChipTheLineAndTheFix)
{
    // Covers a device only root may open. No user is set, as the expected message names none.
    DeviceGroupFacts root_only;
    root_only.group = "root";
    root_only.group_is_root = true;
    struct Case {
        std::string message;
        const char* expected;
    };
    // The error number picks the message: missing chip, missing permission, not a GPIO chip, or
    // the system's own error text for the rest. Group facts matter only for EACCES and EPERM, so
    // the other rows pass {}. A missing line given as a number is answered with the range, 32
    // lines giving 0 to 31, while a missing name gets no range.
    const Case cases[] = {
        {gpio_open_message("gpiochip9", ENOENT, {}),
         "GPIO-Chip gpiochip9 gibt es nicht (die vorhandenen zeigt: gpiodetect)"},
        {gpio_open_message("gpiochip0", EACCES, gpio_group(false, false)),
         "keine Berechtigung für /dev/gpiochip0: Benutzer in die Gruppe gpio aufnehmen (sudo usermod -aG gpio pi) "
         "und neu anmelden"},
        {gpio_open_message("0", EACCES, gpio_group(true, false)),
         "keine Berechtigung für /dev/gpiochip0: pi ist in der Gruppe gpio, aber diese Sitzung noch nicht "
         "(neu anmelden oder: newgrp gpio)"},
        {gpio_open_message("/dev/gpiochip1", EPERM, root_only),
         "keine Berechtigung für /dev/gpiochip1: nur root darf das Gerät öffnen (es mit einer udev-Regel einer "
         "Gruppe wie gpio geben)"},
        {gpio_open_message("/dev/null", ENOTTY, {}),
         "/dev/null ist kein GPIO-Chip (Inappropriate ioctl for device): einen Chip wie gpiochip0 angeben "
         "(die vorhandenen zeigt: gpiodetect)"},
        {gpio_open_message("gpiochip0", EIO, {}), "GPIO-Chip gpiochip0 lässt sich nicht öffnen: Input/output error"},
        {gpio_missing_line_message("gpiochip0", "40", 32),
         "GPIO-Chip gpiochip0 hat keine Leitung 40 (nur 0 bis 31; alle zeigt: gpioinfo gpiochip0)"},
        {gpio_missing_line_message("gpiochip0", "GPIO99", 54),
         "GPIO-Chip gpiochip0 hat keine Leitung namens GPIO99 (die Namen zeigt: gpioinfo gpiochip0)"},
        {gpio_same_line_message("gpiochip0", 17),
         "GPIO-Leitung 17 von gpiochip0 ist zweimal angegeben (einmal mit Namen): jede Lampe braucht ihre eigene"},
        {gpio_busy_message("gpiochip0", "18", "pwm-fan"),
         "GPIO-Leitung 18 von gpiochip0 ist belegt: \"pwm-fan\" hält sie (dieses Programm beenden oder eine andere "
         "Leitung wählen)"},
        {gpio_busy_message("gpiochip0", "GPIO4", ""),
         "GPIO-Leitung GPIO4 von gpiochip0 ist belegt: der Kernel hält sie (ein Treiber oder der Gerätebaum; eine "
         "andere Leitung wählen)"},
        {gpio_failure_notice("gpiochip0", ENODEV), "GPIO gpiochip0 gestört: No such device"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.message, c.expected);
}

}  // namespace
}  // namespace lampcore
