// SPDX-License-Identifier: MIT
// The MIDI byte stream.
#include "beat/midi_parser.h"

namespace lampcore {

namespace {

// How many data bytes follow a status byte (for 0xF0 to 0xF7 the system
// common messages).
int data_bytes(std::uint8_t status)
{
    switch (status & 0xF0) {
    case 0xC0:
    case 0xD0: return 1;
    case 0xF0:
        switch (status) {
        case 0xF1:
        case 0xF3: return 1;
        case 0xF2: return 2;
        default: return 0;
        }
    default: return 2;
    }
}

MidiMessage finished(std::uint8_t status, const std::uint8_t* data)
{
    MidiMessage m;
    m.channel = status & 0x0F;
    m.data1 = data[0];
    m.data2 = data[1];
    switch (status & 0xF0) {
    case 0x90: m.kind = data[1] == 0 ? MidiMessage::Kind::note_off : MidiMessage::Kind::note_on; break;
    case 0x80: m.kind = MidiMessage::Kind::note_off; break;
    case 0xB0: m.kind = MidiMessage::Kind::control; break;
    case 0xF0:
        m.channel = 0;
        if (status == 0xF2) {
            m.kind = MidiMessage::Kind::song_position;
            m.position = static_cast<std::uint16_t>(data[0] | (data[1] << 7));
        }
        break;
    default: break;
    }
    return m;
}

}  // namespace

std::optional<MidiMessage> MidiParser::take(std::uint8_t byte)
{
    if (byte >= 0xF8) {
        // Real time: at once, the message around it goes on afterwards.
        MidiMessage m;
        switch (byte) {
        case 0xF8: m.kind = MidiMessage::Kind::clock; break;
        case 0xFA: m.kind = MidiMessage::Kind::start; break;
        case 0xFB: m.kind = MidiMessage::Kind::resume; break;
        case 0xFC: m.kind = MidiMessage::Kind::stop; break;
        default: return std::nullopt;  // undefined, active sensing, reset
        }
        return m;
    }
    if (byte & 0x80) {
        // A status byte ends a system exclusive message and any unfinished
        // one; system common messages clear the running status.
        sysex_ = byte == 0xF0;
        have_ = 0;
        status_ = byte;
        if (byte >= 0xF0) {
            if (sysex_ || byte == 0xF7 || data_bytes(byte) > 0) {
                if (!sysex_ && byte != 0xF7)
                    return std::nullopt;  // its data follows
                status_ = 0;
                return std::nullopt;
            }
            // Tune request and the undefined ones: no data.
            status_ = 0;
            return MidiMessage{};
        }
        return std::nullopt;
    }
    if (sysex_ || status_ == 0)
        return std::nullopt;  // inside system exclusive, or no status yet
    data_[have_++] = byte;
    if (have_ < data_bytes(status_))
        return std::nullopt;
    have_ = 0;
    const MidiMessage m = finished(status_, data_);
    data_[1] = 0;
    if (status_ >= 0xF0)
        status_ = 0;  // no running status for system common
    return m;
}

}  // namespace lampcore
