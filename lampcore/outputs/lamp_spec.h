// The lamp outputs named on the command line (--lamps SPEC).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "machine/display.h"
#include "machine/lamp_output.h"

namespace lampcore {

struct LampSpec {
    std::string kind;      // "panel", "none", "trace", "vcd", "parport", "ola"
    std::string argument;  // what follows the first colon
};

// The optional outputs that this build contains.
struct LampFeatures {
    bool ola = false;
};

// The optional outputs compiled into this program.
LampFeatures built_lamp_features();

// Splits and checks one SPEC; throws std::invalid_argument with a German
// message naming the problem.
LampSpec parse_lamp_spec(const std::string& text, const LampFeatures& features = built_lamp_features());

// Where the DMX output puts the lamps: lamp n is channel + n - 1.
struct DmxAddress {
    std::uint32_t universe = 1;
    unsigned channel = 1;
};

// The highest first channel: the eight lamps end on channel 512.
constexpr unsigned dmx_last_first_channel = 512 - 7;

// Reads the argument of ola[:UNIVERSE[:CHANNEL]]; throws
// std::invalid_argument with a German message.
DmxAddress parse_dmx_address(const std::string& argument);

// What the outputs are opened with.
struct LampContext {
    Display* display = nullptr;  // draws the panel
    double counts_per_second = 600000.0;
};

// The parallel port used when parport has no device.
inline constexpr const char* default_parport_device = "/dev/parport0";

// Opens one output; "none" gives nullptr.  Throws std::runtime_error with a
// German message that names the device and the fix.
std::unique_ptr<LampOutput> open_lamp_output(const LampSpec& spec, const LampContext& context);

}  // namespace lampcore
