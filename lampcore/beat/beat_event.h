// SPDX-License-Identifier: MIT
// What a beat source hands the step loop: beats, MIDI transport, keys of
// the MIDI map and notices, each with its time, through a bounded queue
// between the source's thread and the program's.  When the queue is full
// the oldest event goes, so a flood never holds up either side.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "machine/bounded_queue.h"

namespace lampcore {

struct BeatEvent {
    enum class Kind {
        beat,      // a beat at at_ns; period_ns > 0 when the source measured it
        lost,      // the beats are gone (silence, a stopped clock)
        stop,      // MIDI Stop
        start,     // MIDI Start: the next clock is the first beat
        resume,    // MIDI Continue
        key,       // a key from the MIDI map
        interval,  // an interval from the MIDI map: the reply as at the prompt
        notice,    // text: what the source says beside the lamps ("" when all is well)
    } kind = Kind::beat;
    std::int64_t at_ns = 0;
    double period_ns = 0;
    std::string text;  // the key text, or the notice
    float reply = 0;
};

// An event of kind at at_ns; for a beat, the period measured.
inline BeatEvent beat_event(BeatEvent::Kind kind, std::int64_t at_ns, double period_ns = 0)
{
    BeatEvent e;
    e.kind = kind;
    e.at_ns = at_ns;
    e.period_ns = period_ns;
    return e;
}

// A key of the MIDI map, or a notice of the source.
inline BeatEvent text_event(BeatEvent::Kind kind, std::int64_t at_ns, std::string text)
{
    BeatEvent e = beat_event(kind, at_ns);
    e.text = std::move(text);
    return e;
}

// Between the source's thread and the program's; when full, the oldest goes.
using BeatQueue = BoundedQueue<BeatEvent, 256>;

}  // namespace lampcore
