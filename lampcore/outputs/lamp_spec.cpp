// Parsing --lamps and opening the outputs it names.
#include "outputs/lamp_spec.h"

#include <charconv>
#include <limits>
#include <stdexcept>

#include "outputs/panel_output.h"
#include "outputs/parport_output.h"
#include "outputs/trace_output.h"
#include "outputs/vcd_output.h"
#ifdef FUNKELWERK_HAVE_OLA
#include "outputs/ola_output.h"
#endif

namespace lampcore {

namespace {

// A whole number from low to high written as plain decimal digits, or nothing.
bool read_whole_number(const std::string& text, std::uint64_t low, std::uint64_t high, std::uint64_t& value)
{
    if (text.empty() || text.size() > 20)
        return false;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    return error == std::errc() && stop == end && value >= low && value <= high;
}

}  // namespace

LampFeatures built_lamp_features()
{
    LampFeatures features;
#ifdef FUNKELWERK_HAVE_OLA
    features.ola = true;
#endif
    return features;
}

DmxAddress parse_dmx_address(const std::string& argument)
{
    DmxAddress address;
    const auto colon = argument.find(':');
    const std::string universe = argument.substr(0, colon);
    std::uint64_t value = 0;
    if (!read_whole_number(universe, 0, std::numeric_limits<std::uint32_t>::max(), value))
        throw std::invalid_argument("--lamps ola: Universum '" + universe +
                                    "' ist keine ganze Zahl von 0 bis 4294967295");
    address.universe = static_cast<std::uint32_t>(value);
    if (colon == std::string::npos)
        return address;
    const std::string channel = argument.substr(colon + 1);
    if (channel.find(':') != std::string::npos)
        throw std::invalid_argument("--lamps ola:" + argument + " hat zu viele Teile (ola[:UNIVERSUM[:KANAL]])");
    if (!read_whole_number(channel, 1, dmx_last_first_channel, value))
        throw std::invalid_argument("--lamps ola: Kanal '" + channel + "' ist keine ganze Zahl von 1 bis " +
                                    std::to_string(dmx_last_first_channel) +
                                    " (die acht Lampen enden spätestens auf Kanal 512)");
    address.channel = static_cast<unsigned>(value);
    return address;
}

LampSpec parse_lamp_spec(const std::string& text, const LampFeatures& features)
{
    LampSpec spec;
    const auto colon = text.find(':');
    spec.kind = text.substr(0, colon);
    if (colon != std::string::npos)
        spec.argument = text.substr(colon + 1);
    const bool has_argument = colon != std::string::npos;
    if (spec.kind == "panel" || spec.kind == "none") {
        if (has_argument)
            throw std::invalid_argument("--lamps " + spec.kind + " nimmt keinen Wert");
    } else if (spec.kind == "trace" || spec.kind == "vcd") {
        if (spec.argument.empty())
            throw std::invalid_argument("--lamps " + spec.kind + " braucht einen Dateinamen: " + spec.kind +
                                        ":DATEI");
    } else if (spec.kind == "parport") {
        if (has_argument && spec.argument.empty())
            throw std::invalid_argument("--lamps parport: braucht nach dem Doppelpunkt ein Gerät, "
                                        "etwa parport:/dev/parport1");
    } else if (spec.kind == "ola") {
        if (!features.ola)
            throw std::invalid_argument("--lamps ola: dieses Programm wurde ohne OLA gebaut "
                                        "(zum Bauen mit OLA libola-dev installieren)");
        if (has_argument)
            parse_dmx_address(spec.argument);
    } else {
        throw std::invalid_argument("unbekannte Lampenausgabe '" + text +
                                    "' (panel, trace:DATEI, vcd:DATEI, parport[:GERÄT], "
                                    "ola[:UNIVERSUM[:KANAL]], none)");
    }
    return spec;
}

std::unique_ptr<LampOutput> open_lamp_output(const LampSpec& spec, const LampContext& context)
{
    if (spec.kind == "panel")
        return std::make_unique<PanelOutput>(*context.display);
    if (spec.kind == "trace")
        return std::make_unique<TraceOutput>(spec.argument);
    if (spec.kind == "vcd")
        return std::make_unique<VcdOutput>(spec.argument, context.counts_per_second);
    if (spec.kind == "parport")
        return std::make_unique<ParportOutput>(spec.argument.empty() ? default_parport_device : spec.argument);
#ifdef FUNKELWERK_HAVE_OLA
    if (spec.kind == "ola")
        return std::make_unique<OlaOutput>(spec.argument.empty() ? DmxAddress{} : parse_dmx_address(spec.argument));
#endif
    return nullptr;
}

}  // namespace lampcore
