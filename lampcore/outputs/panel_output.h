// The lamp panel: hands every lamp byte to the display that draws it.
#pragma once

#include "machine/display.h"
#include "machine/lamp_output.h"

namespace lampcore {

class PanelOutput final : public LampOutput {
public:
    explicit PanelOutput(Display& display) : display_(display) {}
    void write(std::uint8_t byte, const LampTime&) override { display_.lamps(byte); }

private:
    Display& display_;
};

}  // namespace lampcore
