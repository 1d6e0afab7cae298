// SPDX-License-Identifier: MIT
// MIDI beat clock.
#include "beat/midi_clock.h"

namespace lampcore {

// Turns MIDI messages and their arrival times into beat events appended to out. Keys and intervals
// of the map come first and need no clock; beats come from counting clocks while running. Start
// and Continue wait for the next clock, so their event directly precedes any beat of that clock.
// tick must be called between messages, since silence alone sends none.
void MidiClock::take(const MidiMessage& m, std::int64_t at_ns, std::vector<BeatEvent>& out)
{
    if (map_) {
        const MidiMapAction a = map_midi_message(*map_, m);
        if (a.key)
            out.push_back(text_event(BeatEvent::Kind::key, at_ns, *a.key));
        if (a.interval_reply) {
            BeatEvent e = beat_event(BeatEvent::Kind::interval, at_ns);
            e.reply = *a.interval_reply;
            out.push_back(std::move(e));
        }
    }
    if (!beats_)
        return;
    switch (m.kind) {
    case MidiMessage::Kind::clock: {
        lost_ = false;
        clocks_.push_back(at_ns);
        // 25 times enclose 24 gaps, one whole beat. They are kept while stopped too, so the tempo
        // is already known at Start.
        if (clocks_.size() > midi_clocks_per_beat + 1)
            clocks_.pop_front();
        if (!running_)
            return;
        if (pending_) {
            // The clock after Start is the song's first beat.
            out.push_back(beat_event(*pending_, at_ns));
            pending_.reset();
        }
        if (count_ % midi_clocks_per_beat == 0) {
            double period = 0;
            // With six times or fewer the period stays 0. Otherwise it is the mean gap times 24:
            // 25 times spanning 500,000,000 ns give 500,000,000.
            if (clocks_.size() > 6)
                period = static_cast<double>(clocks_.back() - clocks_.front()) /
                         static_cast<double>(clocks_.size() - 1) * midi_clocks_per_beat;
            out.push_back(beat_event(BeatEvent::Kind::beat, at_ns, period));
        }
        ++count_;
        break;
    }
    case MidiMessage::Kind::start:
        count_ = 0;
        running_ = true;
        pending_ = BeatEvent::Kind::start;
        break;
    case MidiMessage::Kind::resume:
        running_ = true;
        pending_ = BeatEvent::Kind::resume;
        break;
    case MidiMessage::Kind::stop:
        running_ = false;
        pending_.reset();
        out.push_back(beat_event(BeatEvent::Kind::stop, at_ns));
        break;
    // The next clock carries this count: position 4 gives 24, a beat at once; position 2 gives 12,
    // a beat twelve clocks later.
    case MidiMessage::Kind::song_position:
        // Sixteenth notes: six clocks each.
        count_ = static_cast<std::int64_t>(m.position) * 6;
        break;
    default: break;
    }
}

void MidiClock::tick(std::int64_t now_ns, std::vector<BeatEvent>& out)
{
    if (!beats_ || lost_ || clocks_.empty() || !running_)
        return;
    if (now_ns - clocks_.back() > midi_clock_lost_ns) {
        lost_ = true;
        // Old times would put the silent gap into the mean once the clock returns.
        clocks_.clear();
        out.push_back(beat_event(BeatEvent::Kind::lost, now_ns));
    }
}

}  // namespace lampcore
