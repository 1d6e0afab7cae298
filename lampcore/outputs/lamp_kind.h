// SPDX-License-Identifier: MIT
// The kinds of lamp output that --lamps can name, as one table: a row says
// how the kind is written, how its help reads and how it is opened.  Each
// output lives in a file of its own and brings its opener; adding an output
// is that file and one row in lamp_kinds.cpp.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "machine/display.h"
#include "machine/lamp_output.h"

namespace lampcore {

// What the outputs are opened with.
struct LampContext {
    Display* display = nullptr;  // draws the panel
    double counts_per_second = 600000.0;
};

// Whether a kind takes a value behind its colon.
enum class LampArgument {
    none,      // "panel"; "panel:x" is refused
    optional,  // "parport" or "parport:/dev/parport1"
    required,  // "trace:FILE"
};

// Opens an output from the text behind the colon ("" when there is none);
// throws std::runtime_error with a German message that names the fix.
// nullptr from an opener means "no output" (the kind none).
using LampOpener = std::unique_ptr<LampOutput> (*)(const std::string& argument, const LampContext& context);

// Checks the text behind the colon at parse time; throws
// std::invalid_argument with a German message.
using LampChecker = void (*)(const std::string& argument);

struct LampKind {
    std::string_view name;    // "trace": what comes before the first colon
    std::string_view syntax;  // "trace:DATEI": shown in --help and in the list of kinds
    std::string_view help;    // the help text; '\n' starts another help line
    LampArgument argument = LampArgument::none;
    std::string_view wants;  // for a required value: what it is ("einen Dateinamen")
    LampChecker check = nullptr;
    LampOpener open = nullptr;  // nullptr: not in this build
    std::string_view library;   // what a build needs for this kind ("OLA") ...
    std::string_view package;   // ... and the Debian package that brings it ("libola-dev")
    std::string_view machines;  // where only some machines can have the kind: which ("x86")
    bool on_display = false;    // drawn by the display: opened once the screen is set up
    bool writes_file = false;   // the value names a file that the output writes
};

// Every kind, in the order of --help and of the list in messages.
std::span<const LampKind> lamp_kinds();

// The row of a name in the table, or nullptr.
const LampKind* find_lamp_kind(std::string_view name);
// The row of a name among the given kinds (a table of the tests), or nullptr.
const LampKind* find_lamp_kind(std::span<const LampKind> kinds, std::string_view name);

}  // namespace lampcore
