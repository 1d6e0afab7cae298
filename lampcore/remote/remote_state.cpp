// SPDX-License-Identifier: MIT
// The shared state of the remotes.
#include "remote/remote_state.h"

namespace lampcore {

template <class Change>
void RemoteState::change(Change c)
{
    {
        std::lock_guard lock(mutex_);
        if (!c(s_))
            return;
        ++s_.version;
    }
    changed_.notify_all();
}

void RemoteState::set_lamps(std::uint8_t lamps)
{
    change([lamps](RemoteSnapshot& s) { return s.lamps != lamps && (s.lamps = lamps, true); });
}

void RemoteState::set_tempo(float interval, double step_seconds)
{
    change([&](RemoteSnapshot& s) {
        if (s.interval == interval && s.step_seconds == step_seconds)
            return false;
        s.interval = interval;
        s.step_seconds = step_seconds;
        return true;
    });
}

void RemoteState::set_pattern(std::string pattern)
{
    change([&](RemoteSnapshot& s) { return s.pattern != pattern && (s.pattern = std::move(pattern), true); });
}

void RemoteState::set_asking(Asking asking, std::string prompt, std::string refusal)
{
    change([&](RemoteSnapshot& s) {
        if (s.asking == asking && s.prompt == prompt && s.refusal == refusal)
            return false;
        s.asking = asking;
        s.prompt = std::move(prompt);
        s.refusal = std::move(refusal);
        return true;
    });
}

void RemoteState::end()
{
    change([](RemoteSnapshot& s) { return !s.ended && (s.ended = true); });
}

RemoteSnapshot RemoteState::snapshot() const
{
    std::lock_guard lock(mutex_);
    return s_;
}

RemoteSnapshot RemoteState::wait_past(std::uint64_t seen, Clock::time_point until) const
{
    std::unique_lock lock(mutex_);
    changed_.wait_until(lock, until, [&] { return s_.version != seen || s_.ended; });
    return s_;
}

bool RemoteState::sleep_until(Clock::time_point until) const
{
    std::unique_lock lock(mutex_);
    return !changed_.wait_until(lock, until, [&] { return s_.ended; });
}

}  // namespace lampcore
