// SPDX-License-Identifier: MIT
// Where and how the DMX output sends the lamps, as
// --lamps ola[:UNIVERSE[:CHANNEL]][:fps=N][:level=N][:repeat=N][:priority=N][:slots=N]
// says.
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

// How often a state that does not change goes out again by default: four
// times a second.  Receivers drop a source after 2.5 s without a frame, so
// nine frames in a row can be lost before they do.
constexpr unsigned dmx_default_repeat = 4;

// The priority of a source as sACN carries it, and OLA's default.
constexpr unsigned dmx_most_priority = 200;
constexpr unsigned dmx_default_priority = 100;

// The slots of a whole universe.
constexpr unsigned dmx_universe_slots = 512;

struct DmxSpec {
    DmxAddress address;
    unsigned fps = dmx_default_fps;        // at most this many frames a second
    unsigned level = 255;                  // the DMX value of a lit lamp
    unsigned repeat = dmx_default_repeat;  // an unchanged state this many times a second
    unsigned priority = dmx_default_priority;
    unsigned slots = 0;  // the frame's length; 0: up to the last lamp's channel
};

// The slots a frame of the spec carries.
unsigned dmx_frame_slots(const DmxSpec& spec);

// Reads the argument of ola[:UNIVERSE[:CHANNEL]][:NAME=N]... (what follows
// "ola:"); throws std::invalid_argument with a German message.
DmxSpec parse_dmx_spec(const std::string& argument);

}  // namespace lampcore
