// The table of lamp output kinds: one row each.
#include "outputs/lamp_kind.h"

#include "outputs/dmx_address.h"
#include "outputs/panel_output.h"
#include "outputs/parport_output.h"
#include "outputs/trace_output.h"
#include "outputs/vcd_output.h"

// Outputs that need a library are built when it is found.
#ifdef FUNKELWERK_HAVE_OLA
#include "outputs/ola_output.h"
constexpr lampcore::LampOpener ola_opener = lampcore::open_ola_output;
#else
constexpr lampcore::LampOpener ola_opener = nullptr;
#endif

// A row names only the fields it sets; GCC before 14 warns about the rest
// even though each has a default.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace lampcore {

namespace {

std::unique_ptr<LampOutput> open_nothing(const std::string&, const LampContext&) { return nullptr; }

void check_dmx_address(const std::string& argument) { parse_dmx_address(argument); }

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
     .syntax = "ola[:UNIVERSUM[:KANAL]]",
     .help = "DMX über olad (Vorgabe Universum 1, Kanal 1)",
     .argument = LampArgument::optional,
     .check = check_dmx_address,
     .open = ola_opener,
     .library = "OLA",
     .package = "libola-dev"},
    {.name = "none", .syntax = "none", .help = "keine (Vorgabe sonst)", .open = open_nothing},
};

}  // namespace

std::span<const LampKind> lamp_kinds() { return kinds; }

}  // namespace lampcore
