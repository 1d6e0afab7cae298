// SPDX-License-Identifier: MIT
// Reading the MIDI map.
#include "beat/midi_map.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "show/file_lines.h"
#include "show/key_names.h"
#include "show/parse_count.h"

namespace lampcore {

namespace {

// The largest interval reply a controller may give: as at the prompt's
// range of the step interval, in thousands of counts.
constexpr double max_reply = 1e6;

// Makes sure the line has exactly n words. Callers index the words right after it, so line_error
// must not return.
void words_exactly(const FileLine& l, std::size_t n, std::string_view usage)
{
    if (l.words.size() < n)
        line_error(l.number, "'" + std::string(l.words[0]) + "' braucht " + std::string(usage));
    if (l.words.size() > n)
        line_error(l.number, "überzähliges Wort '" + std::string(l.words[n]) + "'");
}

// Both bounds are allowed. Callers use the result as an index, so max also keeps them inside their
// tables.
long number(const FileLine& l, std::string_view word, long min, long max, std::string_view what)
{
    long v = 0;
    if (!parse_count(word, min, max, v))
        line_error(l.number, std::string(what) + " '" + std::string(word) + "' ist keine Zahl von " +
                                 std::to_string(min) + " bis " + std::to_string(max));
    return v;
}

// The whole word must be a number: "1e3" gives 1000, "12x" is refused. from_chars also reads "inf"
// and "nan", and a NaN would pass both range comparisons, hence isfinite.
double reply(const FileLine& l, std::string_view word)
{
    double v = 0;
    const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), v);
    if (ec != std::errc() || end != word.data() + word.size() || !std::isfinite(v) || v < 0 || v > max_reply)
        line_error(l.number, "Abstand '" + std::string(word) + "' ist keine Zahl von 0 bis 1000000");
    return v;
}

}  // namespace

MidiMap read_midi_map(std::string_view text)
{
    MidiMap map;
    // Holds the line that first named each note or controller; 0 means not yet named, so line
    // numbers must start at 1.
    std::vector<int> note_lines(128, 0), control_lines(128, 0);
    int channel_line = 0;
    for (const FileLine& l : file_lines(text)) {
        const std::string_view word = l.words[0];
        if (word == "kanal") {
            words_exactly(l, 2, "eine Zahl von 1 bis 16");
            if (channel_line)
                line_error(l.number, "zweite Zeile 'kanal' (die erste ist Zeile " + std::to_string(channel_line) + ")");
            channel_line = l.number;
            // The text counts channels from 1, messages from 0: "kanal 10" is stored as 9.
            map.channel = static_cast<int>(number(l, l.words[1], 1, 16, "Kanal")) - 1;
        } else if (word == "note") {
            // Looked at before the word count, so "note 36 abstand 0 100" is told about the wrong
            // word rather than a surplus one.
            if (l.words.size() >= 3 && l.words[2] != "taste")
                line_error(l.number, "unbekanntes Wort '" + std::string(l.words[2]) + "' (erwartet: taste)");
            words_exactly(l, 4, "eine Note und 'taste TASTE'");
            const int n = static_cast<int>(number(l, l.words[1], 0, 127, "Note"));
            // The lookup takes the first match, so a second entry for the same note would never
            // act.
            if (note_lines[n])
                line_error(l.number,
                           "Note " + std::to_string(n) + " steht schon in Zeile " + std::to_string(note_lines[n]));
            const std::optional<KeyText> key = key_from_name(l.words[3]);
            if (!key)
                line_error(l.number, "unbekannte Taste '" + std::string(l.words[3]) + "'");
            note_lines[n] = l.number;
            map.notes.push_back({n, *key});
        } else if (word == "regler") {
            if (l.words.size() >= 3 && l.words[2] != "abstand")
                line_error(l.number, "unbekanntes Wort '" + std::string(l.words[2]) + "' (erwartet: abstand)");
            words_exactly(l, 5, "einen Regler und 'abstand VON BIS'");
            // Controllers 120 to 127 are channel mode messages in MIDI, not knobs.
            const int c = static_cast<int>(number(l, l.words[1], 0, 119, "Regler"));
            if (control_lines[c])
                line_error(l.number,
                           "Regler " + std::to_string(c) + " steht schon in Zeile " + std::to_string(control_lines[c]));
            // low may be larger than high; the controller then works in reverse.
            const double low = reply(l, l.words[3]), high = reply(l, l.words[4]);
            control_lines[c] = l.number;
            map.controls.push_back({c, low, high});
        } else {
            line_error(l.number, "unbekanntes Wort '" + std::string(word) + "' (erwartet: kanal, note, regler)");
        }
    }
    // A text with only a "kanal" line, or none at all, would map nothing and is refused.
    if (map.notes.empty() && map.controls.empty())
        throw FileError("keine Zeile 'note' oder 'regler' in der Datei");
    return map;
}

MidiMap load_midi_map(const std::string& path)
{
    // Stays outside the try: only errors in the map's text get the path added here, not those of
    // reading the file.
    const std::string text = read_text_file(path, "MIDI-Belegung");
    try {
        return read_midi_map(text);
    } catch (const FileError& e) {
        throw file_error("MIDI-Belegung", path, e);
    }
}

// Only note_on and control messages act, so a pad gives its key when struck and nothing when
// released. A message on another channel, or one the map does not name, returns an empty action.
MidiMapAction map_midi_message(const MidiMap& map, const MidiMessage& m)
{
    MidiMapAction a;
    if (m.kind != MidiMessage::Kind::note_on && m.kind != MidiMessage::Kind::control)
        return a;
    if (map.channel && *map.channel != m.channel)
        return a;
    if (m.kind == MidiMessage::Kind::note_on) {
        const auto it =
            std::find_if(map.notes.begin(), map.notes.end(), [&](const auto& n) { return n.note == m.data1; });
        if (it != map.notes.end())
            a.key = it->key;
    } else {
        const auto it = std::find_if(map.controls.begin(), map.controls.end(),
                                     [&](const auto& c) { return c.controller == m.data1; });
        // A straight line from low at value 0 to high at 127: with low 100 and high 354, value 64
        // gives 100 + 254 * 64 / 127 = 228.
        if (it != map.controls.end())
            a.interval_reply = static_cast<float>(it->low + (it->high - it->low) * m.data2 / 127.0);
    }
    return a;
}

}  // namespace lampcore
