// SPDX-License-Identifier: MIT
// The real funkelwerk_a on GPIO lines of the test machine: the kernel's
// gpio-sim makes a chip of eight lines through configfs, and its sysfs shows
// the level each output line is driven to.  The levels follow the lamp byte
// (inverted with active-low) for the chip and lines named in every way the
// option takes, and a line another program holds is refused with its
// holder's name.
#include <gtest/gtest.h>

#include <sstream>

#include "guest_program.h"

namespace funkelwerk_test {
namespace {

using namespace std::chrono_literals;

const std::vector<GuestFile> program_files = programs_with_libraries({FUNKELWERK_A, DEFAULT_SIGNALS});

const std::string config = "/sys/kernel/config/gpio-sim/lamps";

// A simulated device with two chips of eight lines: bank0 with the lines
// named lamp1 to lamp8, bank1 with its line 5 held by the kernel for
// "relais" (a hog).  The kernel names of the chips.
struct Chips {
    std::string lamps, hogged;
};

Chips make_chips(GuestVm& vm)
{
    std::string command = "mkdir " + config;
    for (const char* bank : {"/bank0", "/bank1"})
        command += std::string(" && mkdir ") + config + bank + " && echo 8 >" + config + bank + "/num_lines";
    for (int i = 0; i < 8; ++i) {
        const std::string line = config + "/bank0/line" + std::to_string(i);
        command += " && mkdir " + line + " && echo lamp" + std::to_string(i + 1) + " >" + line + "/name";
    }
    const std::string hog = config + "/bank1/line5/hog";
    command += " && mkdir " + config + "/bank1/line5 " + hog + " && echo relais >" + hog +
               "/name && echo output-high >" + hog + "/direction";
    command += " && echo 1 >" + config + "/live && cat " + config + "/bank0/chip_name " + config + "/bank1/chip_name";
    const GuestResult r = vm.run(command);
    EXPECT_EQ(r.exit_code, 0) << r.output;
    std::istringstream names(r.output);
    Chips chips;
    names >> chips.lamps >> chips.hogged;
    return chips;
}

// The levels of the chip's lines, offset 0 first ("01001000").
std::string levels(GuestVm& vm, const std::string& chip)
{
    const GuestResult r = vm.run("d=/sys/devices/platform/$(cat " + config + "/dev_name)/" + chip +
                                 "; for i in 0 1 2 3 4 5 6 7; do cat $d/sim_gpio$i/value; done | tr -d '\\n'");
    return r.exit_code == 0 ? r.output : "unreadable: " + r.output;
}

// The levels a lamp byte gives when lamp n is on the line offsets[n - 1].
std::string expected_levels(int byte, const std::vector<int>& offsets, bool active_low)
{
    std::string out(8, '?');
    for (int lamp = 0; lamp < 8; ++lamp) {
        const bool lit = (byte >> lamp) & 1;
        out[static_cast<std::size_t>(offsets[static_cast<std::size_t>(lamp)])] = lit != active_low ? '1' : '0';
    }
    return out;
}

int last_traced(GuestVm& vm)
{
    const std::vector<int> bytes = guest_trace(vm, "/tmp/program.trace");
    return bytes.empty() ? -1 : bytes.back();
}

TEST(GpioInTheVm, LineLevelsFollowTheLampByte)
{
    BOOT_OR_SKIP(vm, program_files);
    const std::string chip = make_chips(vm).lamps;
    ASSERT_FALSE(chip.empty());
    struct Case {
        std::string spec;
        std::vector<int> offsets;  // of lamp 1 to 8
        bool active_low;
    };
    const std::vector<int> in_order{0, 1, 2, 3, 4, 5, 6, 7};
    const std::vector<int> reversed{7, 6, 5, 4, 3, 2, 1, 0};
    const Case cases[] = {
        {"gpio:" + chip + ":0,1,2,3,4,5,6,7", in_order, false},
        {"gpio:/dev/" + chip + ":7,6,5,4,3,2,1,0", reversed, false},
        {"gpio:" + chip + ":lamp1,lamp2,lamp3,lamp4,lamp5,lamp6,lamp7,lamp8:active-low", in_order, true},
        // the chip by its label
        {"gpio:gpio-sim.0-node0:3,1,4,0,5,2,6,7:active-low", {3, 1, 4, 0, 5, 2, 6, 7}, true},
    };
    struct Step {
        std::string keys;
        int byte;
    };
    const Step steps[] = {{"600\nn\n3", 0x04}, {"a", 0xFF}, {"0", 0x00}, {"c170\n", 170}, {"q", 0x00}, {"8", 0x80}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spec);
        GuestProgram program(vm, "funkelwerk_a --lamps " + c.spec + " --lamps trace:/tmp/program.trace");
        ASSERT_EQ(program.started(), "");
        for (const Step& step : steps) {
            program.send(step.keys);
            EXPECT_TRUE(eventually([&] { return last_traced(vm) == step.byte; }, 60s))
                << "after " << ::testing::PrintToString(step.keys) << "\n"
                << program.err();
            EXPECT_EQ(levels(vm, chip), expected_levels(step.byte, c.offsets, c.active_low))
                << "after " << ::testing::PrintToString(step.keys);
        }
        program.close_input();
        EXPECT_EQ(program.wait_exit(), 0) << program.err();
        EXPECT_EQ(program.err(), "");
    }
}

TEST(GpioInTheVm, ALineHeldByAnotherConsumerIsRefused)
{
    BOOT_OR_SKIP(vm, program_files);
    const Chips chips = make_chips(vm);
    ASSERT_FALSE(chips.hogged.empty());
    GuestProgram first(vm, "funkelwerk_a --lamps gpio:" + chips.lamps +
                               ":0,1,2,3,4,5,6,7 --lamps trace:/tmp/program.trace");
    ASSERT_EQ(first.started(), "");
    first.send("600\nn\n4");
    ASSERT_TRUE(eventually([&] { return levels(vm, chips.lamps) == "00010000"; }, 60s))
        << levels(vm, chips.lamps) << "\n"
        << first.err();

    struct Case {
        std::string lines;
        std::string chip;
        std::string line;    // the first one that is held
        std::string holder;  // the consumer's name
    };
    const Case cases[] = {
        {"3,2,1,0,4,5,6,7", chips.lamps, "3", "funkelwerk"},  // held by the first program
        {"lamp8,0,1,2,3,4,5,6", chips.lamps, "lamp8", "funkelwerk"},
        {"0,1,2,3,4,5,6,7", chips.hogged, "5", "relais"},  // held by the kernel for a consumer
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chip + ":" + c.lines);
        const GuestResult second = vm.run("funkelwerk_a --lamps gpio:" + c.chip + ":" + c.lines + " </dev/null");
        EXPECT_EQ(second.exit_code, 2);
        const std::string start = "funkelwerk_a: GPIO-Leitung " + c.line + " von " + c.chip + " ist belegt: ";
        EXPECT_EQ(second.output.rfind(start, 0), 0u) << second.output;
        EXPECT_NE(second.output.find("\"" + c.holder + "\""), std::string::npos) << second.output;
    }
    EXPECT_EQ(levels(vm, chips.lamps), "00010000") << "the first program's lines stay as they were";
    first.close_input();
    EXPECT_EQ(first.wait_exit(), 0) << first.err();

    // Released at the end: the lines can be had again.
    const GuestResult again = vm.run("printf '600\\nn\\n' | funkelwerk_a --virtual-time --lamps gpio:" + chips.lamps +
                                     ":0,1,2,3,4,5,6,7 >/dev/null");
    EXPECT_EQ(again.exit_code, 0) << again.output;
    EXPECT_EQ(again.output, "");
}

}  // namespace
}  // namespace funkelwerk_test
