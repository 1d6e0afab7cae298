// SPDX-License-Identifier: MIT
// A build without ALSA: no capture and no MIDI.
#include "beat/beat_source.h"

namespace lampcore {

bool beat_alsa_built() { return false; }

std::unique_ptr<BeatInput> open_audio_input(const std::string&, BeatQueue&)
{
    throw BeatError("--beat audio ist in diesem Programm nicht eingebaut (libasound fehlte beim Bauen)");
}

std::unique_ptr<BeatInput> open_midi_input(const std::string&, bool, const MidiMap*, BeatQueue&)
{
    throw BeatError(
        "MIDI (--beat midi, --midi-map) ist in diesem Programm nicht eingebaut (libasound fehlte beim Bauen)");
}

}  // namespace lampcore
