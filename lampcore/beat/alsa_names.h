// SPDX-License-Identifier: MIT
// What ALSA has, for the messages that say what is there instead.
#pragma once

#include <string>

namespace lampcore {

// Keeps the ALSA library's own messages off standard error: the program
// says what went wrong itself, in its own words.
void quiet_alsa();

// "hw:CARD=Loopback,DEV=0, default, ..." or "keine".
std::string alsa_capture_devices();

// "14:0 (Midi Through Port-0), 20:0 (VirMIDI 1-0), ..." or "keine".
std::string alsa_midi_ports();

}  // namespace lampcore
