// SPDX-License-Identifier: MIT
// The tempo while the program runs: tap, nudge and remote control change
// step_interval, and running patterns follow it from their next step.
#pragma once

#include <string>

namespace lampcore {

// How much one nudge makes the interval shorter or longer: 5 %.
inline constexpr double nudge_factor = 0.05;

// Makes step_interval counts (rounded to single precision) from the next
// step of the running pattern on.  A value that is not a positive number
// of counts a single can hold changes nothing.
void set_tempo_interval(long double counts);

// The interval a reply at the interval prompt makes, from the next step of
// the running pattern on: the reply times 1000 counts, stored as the prompt
// stores it (0 and less, and fractions too).  Only for a reply that fits.
void set_interval_reply(float reply);

// Whether the interval of a reply fits single precision; one that does not
// would stop the program with the overflow report at the prompt.
bool interval_reply_fits(float reply);

// One nudge: the interval 5 % shorter (faster) or longer.
void nudge_tempo(bool faster);

// The nudges since the last call, faster ones counted -1 and slower +1:
// a beat source shifts its steps by them.
int take_nudges();

// What a beat source says beside the lamps ("Takt MIDI: gekoppelt
// 120.0/min"); it stands in place of the tempo.  Empty: no beat source.
void set_beat_notice(std::string text);

// The line beside the lamps: the keys of the own patterns and, when
// show_tempo, the tempo of step_interval in beats (steps) a minute; the
// beat source's notice when there is one.
std::string show_notice_text(bool show_tempo);

}  // namespace lampcore
