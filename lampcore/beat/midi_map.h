// SPDX-License-Identifier: MIT
// The MIDI map: notes and controllers of a pad controller as keys of the
// program and as the interval.  The format is in doc/beat.md.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "beat/midi_parser.h"
#include "machine/keyboard.h"

namespace lampcore {

struct MidiMap {
    // The channel the map listens to (0 to 15); nullopt: every channel.
    std::optional<int> channel;
    struct Note {
        int note = 0;
        KeyText key;
    };
    struct Control {
        int controller = 0;
        double low = 0, high = 0;  // the interval's reply at value 0 and at 127
    };
    std::vector<Note> notes;
    std::vector<Control> controls;
};

// What a message of the map asks for: a key, or the reply of an interval.
struct MidiMapAction {
    std::optional<KeyText> key;
    std::optional<float> interval_reply;
};

// Reads a map's text; a bad text is a FileError naming the line and cause.
MidiMap read_midi_map(std::string_view text);

// Reads the file at path; the message of a FileError names the file.
MidiMap load_midi_map(const std::string& path);

// What the message does under the map (nothing for messages it does not name).
MidiMapAction map_midi_message(const MidiMap& map, const MidiMessage& m);

}  // namespace lampcore
