// SPDX-License-Identifier: MIT
// The MIDI byte stream as a raw MIDI port gives it: channel messages with
// running status, system real-time bytes that may come inside any other
// message, system common messages, and system exclusive messages of any
// length (skipped without being kept).
#pragma once

#include <cstdint>
#include <optional>

namespace lampcore {

struct MidiMessage {
    enum class Kind {
        note_on,   // data1 note, data2 velocity (never 0: that is a note_off)
        note_off,  // data1 note
        control,   // data1 controller, data2 value
        clock,     // timing clock, 24 a quarter note
        start,
        resume,  // Continue
        stop,
        song_position,  // position: sixteenth notes since the song's start
        other,          // anything else that ended (program change, aftertouch ...)
    } kind = Kind::other;
    std::uint8_t channel = 0;  // 0 to 15, for the channel messages
    std::uint8_t data1 = 0;
    std::uint8_t data2 = 0;
    std::uint16_t position = 0;
};

class MidiParser {
public:
    // Takes one byte; returns the message it completes, if any.
    std::optional<MidiMessage> take(std::uint8_t byte);

private:
    std::uint8_t status_ = 0;  // the running status, 0 for none
    std::uint8_t data_[2] = {0, 0};
    int have_ = 0;  // data bytes of the current message so far
    bool sysex_ = false;
};

}  // namespace lampcore
