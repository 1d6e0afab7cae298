// SPDX-License-Identifier: MIT
// Reading --lamps ola.
#include "outputs/dmx_address.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <optional>
#include <stdexcept>
#include <vector>

namespace lampcore {

namespace {

// A whole number from low to high written as plain decimal digits, or nothing.
bool read_whole_number(const std::string& text, std::uint64_t low, std::uint64_t high, std::uint64_t& value)
{
    // The largest 64-bit value has 20 digits; longer text is refused even when the rest is only
    // leading zeros.
    if (text.empty() || text.size() > 20)
        return false;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // For an unsigned type from_chars takes no sign and no leading space, and it reports overflow;
    // stop == end refuses trailing text, as in "12a". After false, value may still hold a number
    // out of range, so use it only after true.
    return error == std::errc() && stop == end && value >= low && value <= high;
}

const char* const syntax = "ola[:UNIVERSUM[:KANAL]][:NAME=N]...";

// A setting NAME=N from low to high.
unsigned read_setting(const std::string& name, const std::string& text, unsigned low, unsigned high,
                      const std::string& meaning)
{
    std::uint64_t value = 0;
    if (!read_whole_number(text, low, high, value))
        throw std::invalid_argument("--lamps ola: " + name + "=" + text + ": " + meaning + " ist eine ganze Zahl von " +
                                    std::to_string(low) + " bis " + std::to_string(high));
    // The cast loses nothing, since value is at most high, itself an unsigned.
    return static_cast<unsigned>(value);
}

}  // namespace

// With slots at 0 the frame ends on the eighth lamp: channel 1 gives 8 slots, channel 505 the full
// 512.
unsigned dmx_frame_slots(const DmxSpec& spec) { return spec.slots != 0 ? spec.slots : spec.address.channel + 7; }

// Walks the parts between the colons once, then checks what depends on another part: repeat
// against fps, which may come later in the text, and slots against the channel, which is still
// text during the walk. So "3:10:repeat=20:fps=30" is accepted and gives universe 3, channel 10
// and frames of 17 slots.
DmxSpec parse_dmx_spec(const std::string& argument)
{
    DmxSpec spec;
    std::vector<std::string> places;  // universe and channel
    bool settings_begun = false;
    bool repeat_given = false;
    std::optional<std::string> slots_text;  // checked once the channel is known
    std::size_t start = 0;
    for (bool last = false; !last;) {
        const std::size_t end = argument.find(':', start);
        // On the last part end is npos: substr then takes the rest of the text, and start wraps to
        // 0 but is not read again.
        last = end == std::string::npos;
        const std::string part = argument.substr(start, end - start);
        start = end + 1;
        const auto equals = part.find('=');
        if (equals == std::string::npos) {
            // Universe and channel are known by position alone, so a bare part after a setting is
            // refused. That includes the empty part after a trailing colon, as in "1:fps=20:".
            if (settings_begun)
                throw std::invalid_argument("--lamps ola:" + argument +
                                            ": Universum und Kanal stehen vor den "
                                            "Angaben NAME=N (" +
                                            syntax + ")");
            if (places.size() == 2)
                throw std::invalid_argument("--lamps ola:" + argument + " hat zu viele Teile (" + syntax + ")");
            places.push_back(part);
            continue;
        }
        settings_begun = true;
        // The split is at the first "="; a second one stays in the value, which then fails as a
        // number.
        const std::string name = part.substr(0, equals), value = part.substr(equals + 1);
        if (name == "fps")
            spec.fps = read_setting(name, value, 1, dmx_most_fps, "die höchste Bildrate je Sekunde");
        else if (name == "level")
            spec.level = read_setting(name, value, 1, 255, "der DMX-Wert einer leuchtenden Lampe");
        else if (name == "repeat") {
            spec.repeat =
                read_setting(name, value, 1, dmx_most_fps, "die Wiederholungen je Sekunde eines gleichen Stands");
            repeat_given = true;
        } else if (name == "priority")
            spec.priority = read_setting(name, value, 0, dmx_most_priority, "die Priorität der Quelle");
        else if (name == "slots")
            slots_text = value;
        else
            throw std::invalid_argument("--lamps ola: unbekannte Angabe '" + part +
                                        "' (möglich: fps=N, level=N, repeat=N, priority=N, slots=N)");
    }
    std::uint64_t value = 0;
    // An empty argument still gives one empty place and is refused here; universe 1 stays only
    // when the text begins with a setting, as in "fps=20".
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
    // A repeat cannot come more often than frames may.
    if (!repeat_given)
        spec.repeat = std::min(spec.repeat, spec.fps);
    else if (spec.repeat > spec.fps)
        throw std::invalid_argument("--lamps ola: repeat=" + std::to_string(spec.repeat) + " ist mehr als fps=" +
                                    std::to_string(spec.fps) + " (höchstens so viele Bilder je Sekunde)");
    // The lower limit keeps all eight lamps inside the frame: channel 10 allows 17 to 512.
    if (slots_text)
        spec.slots = read_setting("slots", *slots_text, spec.address.channel + 7, dmx_universe_slots,
                                  "die Länge eines Rahmens (bis zur letzten Lampe oder mehr)");
    return spec;
}

}  // namespace lampcore
