// SPDX-License-Identifier: MIT
// Fuzz target: the MIDI byte stream.  Any bytes are a stream.  Besides not
// crashing, the parser must keep these properties:
// - every system real-time byte (clock, start, continue, stop) gives its
//   message at once, wherever it stands, also inside other messages and
//   inside system exclusive;
// - removing the real-time bytes changes none of the other messages;
// - data bytes stay 0 to 127, a note on never has velocity 0, and a song
//   position is at most 16383.
#include <cstdint>
#include <string>
#include <vector>

#include "beat/midi_parser.h"
#include "fuzz_check.h"

namespace {

using lampcore::MidiMessage;

struct Parsed {
    std::vector<MidiMessage> other;  // the messages that are not real time
    std::size_t real_time = 0;
};

bool is_real_time(MidiMessage::Kind k)
{
    return k == MidiMessage::Kind::clock || k == MidiMessage::Kind::start || k == MidiMessage::Kind::resume ||
           k == MidiMessage::Kind::stop;
}

Parsed parse(const std::vector<std::uint8_t>& bytes, const std::string& shown)
{
    lampcore::MidiParser p;
    Parsed r;
    for (std::uint8_t b : bytes) {
        const auto m = p.take(b);
        const bool rt = b == 0xF8 || b == 0xFA || b == 0xFB || b == 0xFC;
        fuzz::expect(rt == (m && is_real_time(m->kind)), "real-time byte without its message at once: " + shown);
        if (!m)
            continue;
        fuzz::expect(m->data1 < 128 && m->data2 < 128 && m->channel < 16, "data out of range: " + shown);
        fuzz::expect(m->kind != MidiMessage::Kind::note_on || m->data2 > 0, "note on with velocity 0: " + shown);
        fuzz::expect(m->position < 16384, "song position out of range: " + shown);
        if (rt)
            ++r.real_time;
        else
            r.other.push_back(*m);
    }
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::vector<std::uint8_t> bytes(data, data + size);
    const std::string shown =
        fuzz::printable(std::string_view(reinterpret_cast<const char*>(data), std::min<std::size_t>(size, 200)));
    const Parsed all = parse(bytes, shown);
    std::vector<std::uint8_t> without;
    for (std::uint8_t b : bytes)
        if (b < 0xF8)
            without.push_back(b);
    const Parsed rest = parse(without, shown);
    bool same = all.other.size() == rest.other.size();
    for (std::size_t i = 0; same && i < all.other.size(); ++i) {
        const MidiMessage &a = all.other[i], &b = rest.other[i];
        same = a.kind == b.kind && a.channel == b.channel && a.data1 == b.data1 && a.data2 == b.data2 &&
               a.position == b.position;
    }
    fuzz::expect(same, "real-time bytes changed the other messages: " + shown);
    return 0;
}
