// SPDX-License-Identifier: MIT
// The table of lamp output kinds: one row each, and the lookup of a row by
// its name.
#include "outputs/lamp_kind.h"

#include <algorithm>

#include "outputs/dmx_address.h"
#include "outputs/gpio_spec.h"
#include "outputs/panel_output.h"
#include "outputs/parport_output.h"
#include "outputs/trace_output.h"
#include "outputs/vcd_output.h"

// Outputs that need a library are built when it is found.
#ifdef FUNKELWERK_HAVE_OLA
#include "outputs/ola_output.h"
// Builds the constant table of lamp outputs and finds rows in it by name. The macros first settle,
// for each output that needs something from the build, whether its row gets a real opener or
// nullptr. The row stays in the table either way, so parsing can recognise the name and say why
// the output cannot be used. Parsing calls a row's checker, and opening calls its opener later.
constexpr lampcore::LampOpener ola_opener = lampcore::open_ola_output;
#else
constexpr lampcore::LampOpener ola_opener = nullptr;
#endif
#ifdef FUNKELWERK_HAVE_GPIO
#include "outputs/gpio_output.h"
constexpr lampcore::LampOpener gpio_opener = lampcore::open_gpio_output;
#else
constexpr lampcore::LampOpener gpio_opener = nullptr;
#endif
#ifdef FUNKELWERK_HAVE_PORT
#include "outputs/port_output.h"
constexpr lampcore::LampOpener port_opener = lampcore::open_port_output;
constexpr lampcore::LampChecker port_checker = lampcore::check_port_address;
#else
constexpr lampcore::LampOpener port_opener = nullptr;
// The checker goes with the opener, since its header is included only in the other branch.
// parse_lamp_spec refuses a kind without an opener before it would look at the checker.
constexpr lampcore::LampChecker port_checker = nullptr;
#endif

// A row names only the fields it sets; GCC before 14 warns about the rest
// even though each has a default.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace lampcore {

namespace {

// The kind none needs a real function that returns nullptr: a null opener in the table would mean
// "not built" and be refused.
std::unique_ptr<LampOutput> open_nothing(const std::string&, const LampContext&) { return nullptr; }

// Parses only for the exception and drops the result; the wrapper gives the parser the void
// signature of LampChecker.
void check_dmx_spec(const std::string& argument) { parse_dmx_spec(argument); }

// Needs no libgpiod, because the spec parser is included whether or not the library was found.
void check_gpio_spec(const std::string& argument) { parse_gpio_spec(argument); }

// Designated initialisers must keep the order in which LampKind declares its fields. Of the value
// kinds, trace and vcd have no checker, so a bad path shows up only when the output is opened.
constexpr LampKind kinds[] = {
    {.name = "panel",
     .syntax = "panel",
     .help = "die acht Lampen im Terminal\n(Vorgabe, wenn die Ausgabe ein Terminal ist)",
     .open = open_panel_output,
     .on_display = true},
    {.name = "trace",
     .syntax = "trace:DATEI",
     .help = "jede Lampenschreibung als Zeile\n\"ZAEHLER NANOSEKUNDEN BYTE\"",
     .argument = LampArgument::required,
     .wants = "einen Dateinamen",
     .open = open_trace_output,
     .writes_file = true},
    {.name = "vcd",
     .syntax = "vcd:DATEI",
     .help = "Wellenform der acht Lampen (VCD, z.B. für GTKWave)",
     .argument = LampArgument::required,
     .wants = "einen Dateinamen",
     .open = open_vcd_output,
     .writes_file = true},
    {.name = "parport",
     .syntax = "parport[:GERÄT]",
     .help = "Parallelport über ppdev (Vorgabe /dev/parport0)",
     .argument = LampArgument::optional,
     .check = check_parport_device,
     .open = open_parport_output},
    {.name = "ola",
     .syntax = "ola[:UNIVERSUM[:KANAL]][:NAME=N]...",
     .help = "DMX über olad (Vorgabe Universum 1, Kanal 1), NAME=N:\nfps: höchstens N Bilder je Sekunde (40);\n"
             "repeat: ein gleicher Stand N-mal je Sekunde (4);\nlevel: Wert für an (255); priority: 0 bis 200 (100);\n"
             "slots: Kanäle je Rahmen (bis zur letzten Lampe)",
     .argument = LampArgument::optional,
     .check = check_dmx_spec,
     .open = ola_opener,
     .library = "OLA",
     .package = "libola-dev"},
    {.name = "gpio",
     .syntax = "gpio:CHIP:LEITUNGEN[:active-low]",
     .help = "acht GPIO-Leitungen über libgpiod, etwa\ngpio:gpiochip0:17,18,27,22,23,24,25,4;\n"
             "active-low: leuchtend = niedriger Pegel (Relais)",
     .argument = LampArgument::required,
     .wants = "einen Chip und acht Leitungen",
     .check = check_gpio_spec,
     .open = gpio_opener,
     .library = "libgpiod",
     .package = "libgpiod-dev"},
    {.name = "port",
     .syntax = "port[:ADRESSE]",
     .help = "Parallelport direkt an seiner I/O-Adresse (Vorgabe 0x378);\nbraucht root oder CAP_SYS_RAWIO",
     .argument = LampArgument::optional,
     .check = port_checker,
     .open = port_opener,
     .library = "direkten Portzugriff",
     .machines = "x86"},
    {.name = "none", .syntax = "none", .help = "keine (Vorgabe sonst)", .open = open_nothing},
};

}  // namespace

// The span views a constant array with static storage, so pointers to its rows hold for the whole
// run.
std::span<const LampKind> lamp_kinds() { return kinds; }

// The parameter hides the table of the same name. The returned pointer leads into the caller's
// table and is good only as long as that table lives. Names must match exactly, so "PANEL" finds
// nothing.
const LampKind* find_lamp_kind(std::span<const LampKind> kinds, std::string_view name)
{
    const auto row = std::find_if(kinds.begin(), kinds.end(), [&](const LampKind& k) { return k.name == name; });
    return row == kinds.end() ? nullptr : &*row;
}

const LampKind* find_lamp_kind(std::string_view name) { return find_lamp_kind(lamp_kinds(), name); }

}  // namespace lampcore
