// Where the DMX output puts the lamps, as --lamps ola:UNIVERSE:CHANNEL says.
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

// Reads the argument of ola[:UNIVERSE[:CHANNEL]]; throws
// std::invalid_argument with a German message.
DmxAddress parse_dmx_address(const std::string& argument);

}  // namespace lampcore
