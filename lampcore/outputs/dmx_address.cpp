// Reading --lamps ola.
#include "outputs/dmx_address.h"

#include <charconv>
#include <limits>
#include <stdexcept>
#include <vector>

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

const char* const syntax = "ola[:UNIVERSUM[:KANAL]][:fps=N][:level=N]";

// A setting NAME=N from low to high.
unsigned read_setting(const std::string& name, const std::string& text, unsigned low, unsigned high,
                      const std::string& meaning)
{
    std::uint64_t value = 0;
    if (!read_whole_number(text, low, high, value))
        throw std::invalid_argument("--lamps ola: " + name + "=" + text + ": " + meaning + " ist eine ganze Zahl von " +
                                    std::to_string(low) + " bis " + std::to_string(high));
    return static_cast<unsigned>(value);
}

}  // namespace

DmxSpec parse_dmx_spec(const std::string& argument)
{
    DmxSpec spec;
    std::vector<std::string> places;  // universe and channel
    bool settings_begun = false;
    std::size_t start = 0;
    for (bool last = false; !last;) {
        const std::size_t end = argument.find(':', start);
        last = end == std::string::npos;
        const std::string part = argument.substr(start, end - start);
        start = end + 1;
        const auto equals = part.find('=');
        if (equals == std::string::npos) {
            if (settings_begun)
                throw std::invalid_argument("--lamps ola:" + argument + ": Universum und Kanal stehen vor fps= und "
                                            "level= (" + syntax + ")");
            if (places.size() == 2)
                throw std::invalid_argument("--lamps ola:" + argument + " hat zu viele Teile (" + syntax + ")");
            places.push_back(part);
            continue;
        }
        settings_begun = true;
        const std::string name = part.substr(0, equals), value = part.substr(equals + 1);
        if (name == "fps")
            spec.fps = read_setting(name, value, 1, dmx_most_fps, "die höchste Bildrate je Sekunde");
        else if (name == "level")
            spec.level = read_setting(name, value, 1, 255, "der DMX-Wert einer leuchtenden Lampe");
        else
            throw std::invalid_argument("--lamps ola: unbekannte Angabe '" + part + "' (möglich: fps=N, level=N)");
    }
    std::uint64_t value = 0;
    if (!places.empty()) {
        if (!read_whole_number(places[0], 0, std::numeric_limits<std::uint32_t>::max(), value))
            throw std::invalid_argument("--lamps ola: Universum '" + places[0] +
                                        "' ist keine ganze Zahl von 0 bis 4294967295");
        spec.address.universe = static_cast<std::uint32_t>(value);
    }
    if (places.size() == 2) {
        if (!read_whole_number(places[1], 1, dmx_last_first_channel, value))
            throw std::invalid_argument("--lamps ola: Kanal '" + places[1] + "' ist keine ganze Zahl von 1 bis " +
                                        std::to_string(dmx_last_first_channel) +
                                        " (die acht Lampen enden spätestens auf Kanal 512)");
        spec.address.channel = static_cast<unsigned>(value);
    }
    return spec;
}

}  // namespace lampcore
