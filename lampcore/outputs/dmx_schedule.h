// SPDX-License-Identifier: MIT
// When the DMX output sends a frame: the latest state at once on a new
// connection; a changed state one frame time (1/fps) after the frame before
// at the earliest; an unchanged state again one repeat time (1/repeat) after
// the frame before, since receivers take a silent source for gone.  The
// caller gives the time, so that a test can step it.
#pragma once

#include <chrono>

namespace lampcore {

class DmxSchedule {
public:
    using Clock = std::chrono::steady_clock;
    using TimePoint = Clock::time_point;

    // fps and repeat from 1 on, repeat at most fps.
    DmxSchedule(unsigned fps, unsigned repeat);

    // A new connection: the next frame is due at once.
    void restart() { sent_once_ = false; }
    // When the next frame is due: never while there is no state yet;
    // changed tells that the latest state has not gone out yet.
    TimePoint due(bool has_state, bool changed, TimePoint now) const;
    // A frame went out at that time.
    void sent(TimePoint when);

private:
    Clock::duration frame_time_;
    Clock::duration repeat_time_;
    TimePoint last_sent_{};
    bool sent_once_ = false;  // on this connection
};

}  // namespace lampcore
