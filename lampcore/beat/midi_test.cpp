// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "beat/midi_clock.h"
#include "beat/midi_map.h"
#include "beat/midi_parser.h"
#include "show/file_lines.h"

namespace lampcore {
namespace {

using Kind = MidiMessage::Kind;

// The messages of a byte stream, each as "kind channel data1 data2" or
// "song_position N".
std::vector<std::string> parse(const std::vector<int>& bytes)
{
    // The kind's numeric value is the index, so the order here must follow MidiMessage::Kind.
    static const char* names[] = {"note_on", "note_off", "control",       "clock", "start",
                                  "resume",  "stop",     "song_position", "other"};
    // A new parser for each call, so no running status or half message carries over from one case
    // to the next.
    MidiParser p;
    std::vector<std::string> out;
    for (int b : bytes)
        if (const auto m = p.take(static_cast<std::uint8_t>(b))) {
            std::string s = names[static_cast<int>(m->kind)];
            if (m->kind == Kind::song_position)
                s += " " + std::to_string(m->position);
            else if (m->kind == Kind::note_on || m->kind == Kind::note_off || m->kind == Kind::control)
                s += " " + std::to_string(m->channel) + " " + std::to_string(m->data1) + " " + std::to_string(m->data2);
            out.push_back(s);
        }
    return out;
}

TEST(MidiParser, ReadsTheByteStream)
{
    using V = std::vector<std::string>;
    struct Case {
        const char* name;
        std::vector<int> bytes;
        V messages;
    };
    // A song position sends its low seven bits first: 0x10, 0x02 is 16 + 2 * 128 = 272. In the
    // system exclusive case the 0x90 before 0xF7 gets no data and yields nothing, while the 0x90
    // after it starts note 0x30 = 48 with velocity 0x40 = 64. The bytes 0xFE and 0xFF yield no
    // message at all.
    const Case cases[] = {
        {"note on, and velocity 0 as note off",
         {0x99, 36, 100, 0x89, 36, 0, 0x99, 36, 0},
         V{"note_on 9 36 100", "note_off 9 36 0", "note_off 9 36 0"}},
        {"running status", {0x90, 60, 1, 61, 2, 62, 3}, V{"note_on 0 60 1", "note_on 0 61 2", "note_on 0 62 3"}},
        {"real time inside a message and inside running status",
         {0xB0, 0xF8, 7, 0xFA, 100, 8, 0xFC, 9},
         V{"clock", "start", "control 0 7 100", "stop", "control 0 8 9"}},
        {"data before any status is dropped", {40, 50, 0xF8}, V{"clock"}},
        {"song position, 14 bits", {0xF2, 0x10, 0x02}, V{"song_position 272"}},
        {"system common ends running status", {0x90, 60, 1, 0xF6, 61, 2}, V{"note_on 0 60 1", "other"}},
        {"system exclusive of any length, clocks inside it",
         {0xF0, 1, 2, 3, 0xF8, 4, 5, 0x90, 0xF7, 0x90, 0x30, 0x40, 0xF0, 1, 2, 0xB0, 1, 2},
         V{"clock", "note_on 0 48 64", "control 0 1 2"}},
        {"a status byte cuts a message short", {0x90, 60, 0x80, 60, 0}, V{"note_off 0 60 0"}},
        {"program change has one data byte", {0xC0, 5, 6, 0x90, 1, 2}, V{"other", "other", "note_on 0 1 2"}},
        {"continue, active sensing, reset", {0xFB, 0xFE, 0xFF}, V{"resume"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parse(c.bytes), c.messages) << c.name;
    // A long system exclusive message keeps nothing.
    std::vector<int> long_sysex = {0xF0};
    long_sysex.insert(long_sysex.end(), 100000, 0x11);
    long_sysex.push_back(0xF7);
    long_sysex.push_back(0xFA);
    // None of the 100000 data bytes may surface as a message, and the 0xFA behind the end byte
    // shows that the parser reads on normally.
    EXPECT_EQ(parse(long_sysex), V{"start"});
}

// Nanoseconds in a millisecond: the times given to MidiClock and those in its events are in
// nanoseconds.
constexpr std::int64_t ms = 1'000'000;

MidiMessage message(Kind k)
{
    MidiMessage m;
    m.kind = k;
    return m;
}

TEST(MidiClock, EveryTwentyFourthClockIsABeatWithTheMeasuredTempo)
{
    MidiClock c(true, nullptr);
    std::vector<BeatEvent> out;
    c.take(message(Kind::start), 0, out);
    // 120 a minute: a clock every 500/24 ms, 49 clocks.
    for (int i = 0; i <= 48; ++i)
        c.take(message(Kind::clock), 10 * ms + i * (500 * ms) / 24, out);
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[0].kind, BeatEvent::Kind::start);
    // Start came at time 0, but its event carries the time of the first clock after it.
    EXPECT_EQ(out[0].at_ns, 10 * ms);
    EXPECT_EQ(out[1].kind, BeatEvent::Kind::beat);
    // Clock 24 falls exactly 24 * 500 / 24 = 500 ms after the first, because the product is formed
    // before the division; dividing first would add up the rounding of 24 clocks.
    EXPECT_EQ(out[2].at_ns, 10 * ms + 500 * ms);
    EXPECT_NEAR(out[2].period_ns, 500.0 * ms, 0.01 * ms);
    EXPECT_EQ(out[3].at_ns, 10 * ms + 1000 * ms);

    // Stop, a song position of one beat and a half (six sixteenths),
    // Continue: the next beat is the 12th clock after it.
    out.clear();
    c.take(message(Kind::stop), 2000 * ms, out);
    MidiMessage spp = message(Kind::song_position);
    // A sixteenth is six clocks, so position 6 lies 36 clocks into the song. The first clock after
    // Continue stands at 36 itself and the next multiple of 24 is 48, reached at i = 12, so the
    // loop has to send 13 clocks.
    spp.position = 6;
    c.take(spp, 2001 * ms, out);
    c.take(message(Kind::resume), 2002 * ms, out);
    for (int i = 0; i < 13; ++i)
        c.take(message(Kind::clock), 3000 * ms + i * (20 * ms), out);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].kind, BeatEvent::Kind::stop);
    EXPECT_EQ(out[1].kind, BeatEvent::Kind::resume);
    EXPECT_EQ(out[1].at_ns, 3000 * ms);
    EXPECT_EQ(out[2].kind, BeatEvent::Kind::beat);
    EXPECT_EQ(out[2].at_ns, 3000 * ms + 12 * (20 * ms));

    // A clock that stops coming is lost once.
    out.clear();
    // The last clock came at 3000 + 12 * 20 = 3240 ms. After 400 ms of silence nothing is
    // reported, after 600 ms the loss is, and the tick at 900 ms must not add a second one.
    c.tick(3240 * ms + 400 * ms, out);
    EXPECT_TRUE(out.empty());
    c.tick(3240 * ms + 600 * ms, out);
    c.tick(3240 * ms + 900 * ms, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].kind, BeatEvent::Kind::lost);
}

TEST(MidiMap, NotesAreKeysAndAControllerIsTheInterval)
{
    const MidiMap map = read_midi_map("# Pads\n"
                                      "kanal 10\n"
                                      "note 36 taste q\n"
                                      "note 37 taste F1\n"
                                      "regler 1 abstand 100 1370\n");
    MidiMessage m = message(Kind::note_on);
    // Channels count from 0 in a message and from 1 in the map text, so channel 9 meets "kanal
    // 10".
    m.channel = 9;
    m.data1 = 36;
    m.data2 = 90;
    EXPECT_EQ(map_midi_message(map, m).key, KeyText("q"));
    m.data1 = 37;
    // F1 is a key of two bytes, a zero and ';'. The length has to be given, since a string built
    // from the literal alone would end at the zero.
    EXPECT_EQ(map_midi_message(map, m).key, KeyText(std::string("\0;", 2)));
    m.channel = 0;  // another channel
    EXPECT_FALSE(map_midi_message(map, m).key);
    MidiMessage cc = message(Kind::control);
    cc.channel = 9;
    cc.data1 = 1;
    cc.data2 = 127;
    EXPECT_FLOAT_EQ(*map_midi_message(map, cc).interval_reply, 1370);
    cc.data2 = 0;
    EXPECT_FLOAT_EQ(*map_midi_message(map, cc).interval_reply, 100);
    MidiMessage off = message(Kind::note_off);
    off.channel = 9;
    off.data1 = 36;
    // Letting go of a mapped pad gives no key, so one stroke gives one key.
    EXPECT_FALSE(map_midi_message(map, off).key);

    // Through MidiClock without beats: keys only.
    MidiClock keys(false, &map);
    std::vector<BeatEvent> out;
    keys.take(message(Kind::clock), 0, out);
    // The check of the other channel left m on channel 0 with note 37; both are set back so that
    // the map knows the note again.
    m.channel = 9;
    m.data1 = 36;
    keys.take(m, 5, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].kind, BeatEvent::Kind::key);
    EXPECT_EQ(out[0].text, "q");
}

TEST(MidiMap, ABadMapNamesTheLineAndTheCause)
{
    const std::pair<const char*, const char*> cases[] = {
        {"note 36 taste q\nnote 36 taste w\n", "Zeile 2: Note 36 steht schon in Zeile 1"},
        {"note 128 taste q\n", "Zeile 1: Note '128' ist keine Zahl von 0 bis 127"},
        {"note 36 taste Quatsch\n", "Zeile 1: unbekannte Taste 'Quatsch'"},
        {"note 36 tast q\n", "Zeile 1: unbekanntes Wort 'tast' (erwartet: taste)"},
        {"note 36\n", "Zeile 1: 'note' braucht eine Note und 'taste TASTE'"},
        {"\n# leer\nnote 36 taste q x\n", "Zeile 3: überzähliges Wort 'x'"},
        {"kanal 0\nnote 1 taste q\n", "Zeile 1: Kanal '0' ist keine Zahl von 1 bis 16"},
        {"kanal 1\nkanal 2\n", "Zeile 2: zweite Zeile 'kanal' (die erste ist Zeile 1)"},
        {"regler 1 abstand 10 x\n", "Zeile 1: Abstand 'x' ist keine Zahl von 0 bis 1000000"},
        {"regler 120 abstand 1 2\n", "Zeile 1: Regler '120' ist keine Zahl von 0 bis 119"},
        {"pad 36 q\n", "Zeile 1: unbekanntes Wort 'pad' (erwartet: kanal, note, regler)"},
        {"# nichts\n", "keine Zeile 'note' oder 'regler' in der Datei"},
    };
    for (const auto& [text, message] : cases) {
        try {
            read_midi_map(text);
            // Reached only when the map was accepted; without this, a text that throws nothing
            // would pass.
            ADD_FAILURE() << "taken: " << text;
        } catch (const FileError& e) {
            EXPECT_EQ(std::string(e.what()), message) << text;
        }
    }
}

}  // namespace
}  // namespace lampcore
