// SPDX-License-Identifier: MIT
// The shared state of the remotes.
#include "remote/remote_state.h"

#include <sys/resource.h>

#include "machine/quiet_thread.h"
#include <unistd.h>

namespace lampcore {

// Keeps two snapshots under one mutex: the setters change live_ and raise its version, and a
// publisher thread copies live_ to shown_ at a bounded rate. Readers block in wait_past() until
// shown_ moves on. Changes between two copies merge into one, while end() fills shown_ itself. The
// destructor wakes and joins the publisher but no reader, so readers must be done before it runs.
RemoteState::~RemoteState()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    live_changed_.notify_all();
    if (publisher_.joinable())
        publisher_.join();
}

template <class Change>
void RemoteState::change(Change c)
{
    {
        std::lock_guard lock(mutex_);
        // c compares and writes under the one lock; false means nothing differed, so the version
        // stays and nobody is woken.
        if (!c(live_))
            return;
        ++live_.version;
    }
    live_changed_.notify_one();
}

void RemoteState::set_lamps(std::uint8_t lamps, std::int64_t at_ns)
{
    change([lamps, at_ns](RemoteSnapshot& s) {
        if (s.lamps == lamps)
            return false;
        s.lamps = lamps;
        s.lamps_ns = at_ns;
        return true;
    });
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
    // The move comes only after a difference is found, and the comma makes the result true.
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
    {
        std::lock_guard lock(mutex_);
        if (live_.ended)
            return;
        live_.ended = true;
        ++live_.version;
        // The publisher returns on ended without copying, so the final state has to reach shown_
        // here.
        shown_ = live_;
    }
    live_changed_.notify_all();
    published_.notify_all();
}

void RemoteState::start_publishing(int per_second)
{
    std::lock_guard lock(mutex_);
    if (publisher_.joinable())
        return;
    // 60 a second gives a gap of 16,666,666 ns; per_second must not be 0.
    const auto gap = std::chrono::nanoseconds(1'000'000'000 / per_second);
    publisher_ = quiet_thread([this, gap] { publish_loop(gap); });
}

void RemoteState::publish_loop(std::chrono::nanoseconds gap)
{
    // The remotes give way to the program's steps.
    if (setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 10) != 0) {
    }
    std::unique_lock lock(mutex_);
    for (;;) {
        // A change made during the pause below is found here by its version, though its
        // notification has already passed.
        live_changed_.wait(lock, [this] { return stopping_ || live_.ended || live_.version != shown_.version; });
        if (stopping_ || live_.ended)
            return;
        shown_ = live_;
        published_.notify_all();
        // The pause of the rate; an end or a stop cuts it short.
        live_changed_.wait_for(lock, gap, [this] { return stopping_ || live_.ended; });
    }
}

RemoteSnapshot RemoteState::live() const
{
    std::lock_guard lock(mutex_);
    return live_;
}

RemoteSnapshot RemoteState::wait_past(std::uint64_t seen, Clock::time_point until) const
{
    std::unique_lock lock(mutex_);
    // Once ended is published this returns at once on every call, so a reader's loop has to stop
    // on ended.
    published_.wait_until(lock, until, [&] { return shown_.version != seen || shown_.ended; });
    return shown_;
}

}  // namespace lampcore
