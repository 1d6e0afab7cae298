// SPDX-License-Identifier: MIT
// The DMX output's send times.
#include "outputs/dmx_schedule.h"

namespace lampcore {

// Remembers when the last frame went out and derives the next due time from it. One second is
// divided by fps and by repeat, so neither may be 0.
DmxSchedule::DmxSchedule(unsigned fps, unsigned repeat)
    : frame_time_(std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(1)) / fps),
      repeat_time_(std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(1)) / repeat)
{
}

DmxSchedule::TimePoint DmxSchedule::due(bool has_state, bool changed, TimePoint now) const
{
    if (!has_state)
        return TimePoint::max();
    if (!sent_once_)
        return now;
    // With 40 and 4 this is 25 ms or 250 ms after the last frame.
    return last_sent_ + (changed ? frame_time_ : repeat_time_);
}

void DmxSchedule::sent(TimePoint when)
{
    last_sent_ = when;
    sent_once_ = true;
}

}  // namespace lampcore
