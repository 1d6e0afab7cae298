// SPDX-License-Identifier: MIT
// The beat sources of --beat and the MIDI input of --midi-map: what the
// option names, and opening each.  Capture and MIDI input each run in a
// thread of their own that hands its events to a BeatQueue and looks at its
// stop flag at least every 50 ms.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "beat/beat_event.h"
#include "beat/midi_map.h"

namespace lampcore {

struct BeatSpec {
    enum class Kind { audio, file, midi } kind = Kind::audio;
    std::string name;  // the ALSA device, the file, the MIDI port; "" for the default
};

// A source that cannot be used; the message is one German line (or more,
// with what there is instead).
struct BeatError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// "audio", "audio:DEVICE", "file:PATH", "midi", "midi:PORT".
BeatSpec parse_beat_spec(std::string_view text);

// The source as the line beside the lamps names it.
std::string beat_source_label(const BeatSpec& spec);

// A running input; its thread ends when it goes.
class BeatInput {
public:
    virtual ~BeatInput() = default;
};

// The beats of a recorded track (WAV, FLAC ... through libsndfile) in the
// track's own time from 0, as the detector hears them played.
std::vector<BeatEvent> read_track_beats(const std::string& path);

// Capture from the ALSA device (default "default").
std::unique_ptr<BeatInput> open_audio_input(const std::string& device, BeatQueue& queue);

// MIDI through the ALSA sequencer: from port (client:port or a name), or
// from a port of the program's own that others connect to (port "").  A
// raw MIDI device ("hw:1,0") is read byte by byte.  beats: clock and
// transport make beats; map: the MIDI map, or nullptr.
std::unique_ptr<BeatInput> open_midi_input(const std::string& port, bool beats, const MidiMap* map, BeatQueue& queue);

// Which sources this build has.
bool beat_files_built();
bool beat_alsa_built();

}  // namespace lampcore
