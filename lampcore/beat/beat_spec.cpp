// SPDX-License-Identifier: MIT
// What --beat names.
#include "beat/beat_source.h"

namespace lampcore {

// Splits the text of --beat at its first colon into a kind and a name, and turns the result into
// the label shown beside the lamps. Later colons stay in the name, so "midi:20:0" gives the name
// "20:0". A kind that does not match exactly throws a BeatError.
BeatSpec parse_beat_spec(std::string_view text)
{
    const std::size_t colon = text.find(':');
    const std::string_view kind = text.substr(0, colon);
    const std::string name = colon == std::string_view::npos ? "" : std::string(text.substr(colon + 1));
    BeatSpec spec;
    spec.name = name;
    if (kind == "audio") {
        spec.kind = BeatSpec::Kind::audio;
    } else if (kind == "midi") {
        spec.kind = BeatSpec::Kind::midi;
    } else if (kind == "file") {
        spec.kind = BeatSpec::Kind::file;
        if (name.empty())
            throw BeatError("--beat file: braucht eine Datei (z.B. --beat file:lied.wav)");
    } else {
        throw BeatError("--beat kennt audio[:GERÄT], file:DATEI und midi[:ANSCHLUSS], nicht '" + std::string(text) +
                        "'");
    }
    // Only "audio:" and "midi:" get here, as "file:" has thrown above; without a colon the empty
    // name stands for the default.
    if (colon != std::string_view::npos && name.empty())
        throw BeatError("--beat " + std::string(kind) + ": ohne Namen nach dem Doppelpunkt");
    return spec;
}

std::string beat_source_label(const BeatSpec& spec)
{
    switch (spec.kind) {
    case BeatSpec::Kind::audio: return "Audio " + (spec.name.empty() ? std::string("default") : spec.name);
    case BeatSpec::Kind::file: return "Datei";
    case BeatSpec::Kind::midi: return "MIDI" + (spec.name.empty() ? std::string() : " " + spec.name);
    }
    return {};
}

}  // namespace lampcore
