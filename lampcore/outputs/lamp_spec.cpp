// Parsing --lamps and opening the outputs it names.
#include "outputs/lamp_spec.h"

#include <stdexcept>

#include "outputs/panel_output.h"
#include "outputs/trace_output.h"

namespace lampcore {

LampSpec parse_lamp_spec(const std::string& text)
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
    } else if (spec.kind == "trace") {
        if (spec.argument.empty())
            throw std::invalid_argument("--lamps trace braucht einen Dateinamen: trace:DATEI");
    } else {
        throw std::invalid_argument("unbekannte Lampenausgabe '" + text + "' (panel, trace:DATEI, none)");
    }
    return spec;
}

std::unique_ptr<LampOutput> open_lamp_output(const LampSpec& spec, const LampContext& context)
{
    if (spec.kind == "panel")
        return std::make_unique<PanelOutput>(*context.display);
    if (spec.kind == "trace")
        return std::make_unique<TraceOutput>(spec.argument);
    return nullptr;
}

}  // namespace lampcore
