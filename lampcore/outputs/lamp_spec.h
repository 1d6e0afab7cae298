// SPDX-License-Identifier: MIT
// The lamp outputs named on the command line (--lamps SPEC), read against
// the table of kinds.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "machine/lamp_output.h"
#include "outputs/lamp_kind.h"

namespace lampcore {

struct LampSpec {
    const LampKind* kind = nullptr;  // a row of the table
    std::string argument;            // what follows the first colon
};

// Splits and checks one SPEC against the kinds; throws std::invalid_argument
// with a German message naming the problem.
LampSpec parse_lamp_spec(const std::string& text, std::span<const LampKind> kinds = lamp_kinds());

// The spec used when --lamps is not given: the panel on a terminal, else none.
LampSpec default_lamp_spec(bool stdout_is_terminal);

// The kinds as a message lists them: "panel, trace:DATEI, ..., none".
std::string lamp_kind_list(std::span<const LampKind> kinds = lamp_kinds());

// The lines of --help that describe the kinds, indented under --lamps.
std::string lamp_kind_help(std::span<const LampKind> kinds = lamp_kinds());

// Refuses two outputs that would write the same file (by any path to it,
// links included); throws std::invalid_argument with a German message.
void check_distinct_files(const std::vector<LampSpec>& specs);

// Refuses an output that would write the file that option reads (by any
// path to it); throws std::invalid_argument with a German message.
void check_not_an_input(const std::vector<LampSpec>& specs, std::string_view option, const std::string& path);

// Opens one output; the kind none gives nullptr.  Throws std::runtime_error
// with a German message that names the device and the fix.
std::unique_ptr<LampOutput> open_lamp_output(const LampSpec& spec, const LampContext& context);

}  // namespace lampcore
