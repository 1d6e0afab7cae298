// The lamp outputs named on the command line (--lamps SPEC).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "machine/display.h"
#include "machine/lamp_output.h"

namespace lampcore {

struct LampSpec {
    std::string kind;      // "panel", "none", "trace", ...
    std::string argument;  // what follows the first colon
};

// Splits and checks one SPEC; throws std::invalid_argument with a German
// message naming the problem.
LampSpec parse_lamp_spec(const std::string& text);

// What the outputs are opened with.
struct LampContext {
    Display* display = nullptr;  // draws the panel
    double counts_per_second = 600000.0;
};

// Opens one output; "none" gives nullptr.  Throws std::runtime_error with a
// German message that names the device and the fix.
std::unique_ptr<LampOutput> open_lamp_output(const LampSpec& spec, const LampContext& context);

}  // namespace lampcore
