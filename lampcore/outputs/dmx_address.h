// Where and how the DMX output sends the lamps, as
// --lamps ola[:UNIVERSE[:CHANNEL]][:fps=N][:level=N] says.
#pragma once

#include <cstdint>
#include <string>

namespace lampcore {

// Lamp n is channel + n - 1 of the universe.
struct DmxAddress {
    std::uint32_t universe = 1;
    unsigned channel = 1;
};

// The highest first channel: the eight lamps end on channel 512.
constexpr unsigned dmx_last_first_channel = 512 - 7;

// The most frames a second the output sends by default: about what DMX512
// carries of a full universe (44), and what receivers take.
constexpr unsigned dmx_default_fps = 40;
constexpr unsigned dmx_most_fps = 1000;

struct DmxSpec {
    DmxAddress address;
    unsigned fps = dmx_default_fps;  // at most this many frames a second
    unsigned level = 255;            // the DMX value of a lit lamp
};

// Reads the argument of ola[:UNIVERSE[:CHANNEL]][:fps=N][:level=N] (what
// follows "ola:"); throws std::invalid_argument with a German message.
DmxSpec parse_dmx_spec(const std::string& argument);

}  // namespace lampcore
