// SPDX-License-Identifier: MIT
// Fuzz target: the MIDI map (--midi-map).  Any bytes are a map.  Besides not
// crashing, the reading must keep these properties:
// - a refused map is told as "Zeile N: ..." with N a line of the map, or as
//   a map without notes and controllers;
// - every note and controller lies in its range, is named once, and every
//   key has a name;
// - the map written back in the documented format reads back the same.
#include <cstdint>
#include <set>
#include <string>

#include "beat/midi_map.h"
#include "fuzz_check.h"
#include "show/file_lines.h"
#include "show/key_names.h"

namespace {

std::string written(const lampcore::MidiMap& m)
{
    std::string text = m.channel ? "kanal " + std::to_string(*m.channel + 1) + "\n" : "";
    for (const auto& n : m.notes)
        text += "note " + std::to_string(n.note) + " taste " + lampcore::key_name(n.key) + "\n";
    char buf[128];
    for (const auto& c : m.controls) {
        std::snprintf(buf, sizeof buf, "regler %d abstand %.17g %.17g\n", c.controller, c.low, c.high);
        text += buf;
    }
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string shown = fuzz::printable(text.substr(0, 400));
    lampcore::MidiMap m;
    try {
        m = lampcore::read_midi_map(text);
    } catch (const lampcore::FileError& e) {
        const std::string message = e.what();
        if (message == "keine Zeile 'note' oder 'regler' in der Datei")
            return 0;
        fuzz::expect(fuzz::names_a_line(message, text), "refusal without its line: " + message + " for " + shown);
        return 0;
    }
    std::set<int> notes, controls;
    for (const auto& n : m.notes) {
        fuzz::expect(n.note >= 0 && n.note < 128 && notes.insert(n.note).second, "bad or repeated note: " + shown);
        fuzz::expect(lampcore::key_from_name(lampcore::key_name(n.key)) == n.key, "key without its name: " + shown);
    }
    for (const auto& c : m.controls)
        fuzz::expect(c.controller >= 0 && c.controller < 120 && controls.insert(c.controller).second && c.low >= 0 &&
                         c.high <= 1e6,
                     "bad or repeated controller: " + shown);
    fuzz::expect(!m.channel || (*m.channel >= 0 && *m.channel < 16), "bad channel: " + shown);
    const lampcore::MidiMap again = lampcore::read_midi_map(written(m));
    bool same = again.channel == m.channel && again.notes.size() == m.notes.size() &&
                again.controls.size() == m.controls.size();
    for (std::size_t i = 0; same && i < m.notes.size(); ++i)
        same = again.notes[i].note == m.notes[i].note && again.notes[i].key == m.notes[i].key;
    for (std::size_t i = 0; same && i < m.controls.size(); ++i)
        same = again.controls[i].controller == m.controls[i].controller && again.controls[i].low == m.controls[i].low &&
               again.controls[i].high == m.controls[i].high;
    fuzz::expect(same, "written map reads back otherwise: " + shown);
    return 0;
}
