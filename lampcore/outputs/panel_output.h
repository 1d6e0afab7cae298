// SPDX-License-Identifier: MIT
// The lamp panel: hands every lamp byte to the display that draws it.
#pragma once

#include "machine/display.h"
#include "machine/lamp_output.h"
#include "outputs/lamp_kind.h"

namespace lampcore {

class PanelOutput final : public LampOutput {
public:
    explicit PanelOutput(Display& display) : display_(display) {}
    void write(std::uint8_t byte, const LampTime&) override { display_.lamps(byte); }

private:
    Display& display_;
};

// The opener of --lamps panel: draws on the context's display.
inline std::unique_ptr<LampOutput> open_panel_output(const std::string&, const LampContext& context)
{
    return std::make_unique<PanelOutput>(*context.display);
}

}  // namespace lampcore
