// Reading the DMX address of --lamps ola.
#include "outputs/dmx_address.h"

#include <charconv>
#include <limits>
#include <stdexcept>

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

}  // namespace lampcore
