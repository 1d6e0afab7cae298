// SPDX-License-Identifier: MIT
// The state every remote shows: the lamps, the running pattern, the
// interval and tempo, and what the program asks.  The program's thread
// writes it; the remotes' threads read copies and wait for changes.  One
// snapshot only, so a slow reader sees the newest state and holds nothing.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "machine/keyboard.h"

namespace lampcore {

// What the program takes now.
enum class Asking {
    keys,      // the keys of the menu (and a running pattern ends on any key)
    reply,     // a reply line at a prompt
    any_key,   // any key, after a failure report
    farewell,  // nothing: the farewell runs and the program ends
};

struct RemoteSnapshot {
    std::uint64_t version = 0;  // grows with every change
    std::uint8_t lamps = 0;
    std::int64_t lamps_ns = 0;  // monotonic time of the write that changed them
    std::string pattern;        // the running command as the menu names it (UTF-8); "" for none
    float interval = 0;         // the reply to the interval prompt: step_interval / 1000
    double step_seconds = 0;    // the real time of one step
    Asking asking = Asking::keys;
    std::string prompt;   // for reply and any_key (UTF-8)
    std::string refusal;  // the answer to the reply before (UTF-8); "" for none
    bool ended = false;   // the program has ended
};

class RemoteState {
public:
    using Clock = std::chrono::steady_clock;

    RemoteState() = default;
    ~RemoteState();
    RemoteState(const RemoteState&) = delete;
    RemoteState& operator=(const RemoteState&) = delete;

    // From the program's thread: changes what differs in the live state.
    // This wakes only the publisher, never a reader.
    void set_lamps(std::uint8_t lamps, std::int64_t at_ns);
    void set_tempo(float interval, double step_seconds);
    void set_pattern(std::string pattern);
    void set_asking(Asking asking, std::string prompt = {}, std::string refusal = {});
    // The program ended: published at once.
    void end();

    // Starts the thread that publishes the live state to the readers, at
    // most per_second times a second and always the newest; for the first
    // remote that reads.  Without it nothing is published but the end.
    void start_publishing(int per_second);

    // The live state, as the program left it.
    RemoteSnapshot live() const;
    // Waits until the published version is past seen, the program ended or
    // the time is up; the published snapshot then.
    RemoteSnapshot wait_past(std::uint64_t seen, Clock::time_point until) const;

private:
    template <class Change>
    void change(Change c);
    void publish_loop(std::chrono::nanoseconds gap);

    mutable std::mutex mutex_;
    std::condition_variable live_changed_;       // the publisher waits here
    mutable std::condition_variable published_;  // the readers wait here
    RemoteSnapshot live_, shown_;
    bool stopping_ = false;
    std::thread publisher_;
};

}  // namespace lampcore
