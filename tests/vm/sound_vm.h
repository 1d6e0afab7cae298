// SPDX-License-Identifier: MIT
// The test machine with ALSA's virtual cards: a loopback card (card 0:
// what is played into hw:0,0 is captured from hw:0,1) and a VirMIDI card
// (card 1, whose raw MIDI ports are also sequencer clients), with the
// library's configuration that names the devices.  For the sound tests and
// the latency benchmark.
#pragma once

#include <string>
#include <vector>

#include "guest_vm.h"

namespace funkelwerk_test {

// The sound modules prepare.sh left, in the order they load.
std::vector<std::string> sound_modules(const VmAssets& assets);

// The programs (host paths) with their libraries, the extra files, ALSA's
// configuration and the sound modules, for the guest.
std::vector<GuestFile> sound_guest_files(const VmAssets& assets, const std::vector<std::string>& programs,
                                         const std::vector<GuestFile>& extra);

// Loads the cards; "" when /dev/snd/seq came, otherwise what went wrong.
std::string load_sound(GuestVm& vm, const VmAssets& assets);

// The VirMIDI card's first port as a sequencer client ("20:0"), "" when
// there is none.
std::string virmidi_port(GuestVm& vm);

// A lamp write of a trace file in the guest.
struct TimedWrite {
    double t;  // s since the program's start
    int byte;
};
struct GuestTrace {
    std::vector<TimedWrite> writes;
    long long start_ns = -1;  // the program's start on CLOCK_MONOTONIC, -1 when not written
};
GuestTrace guest_trace_writes(GuestVm& vm, const std::string& path);

}  // namespace funkelwerk_test
