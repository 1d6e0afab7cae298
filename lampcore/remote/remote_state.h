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
    std::string pattern;      // the running command as the menu names it (UTF-8); "" for none
    float interval = 0;       // the reply to the interval prompt: step_interval / 1000
    double step_seconds = 0;  // the real time of one step
    Asking asking = Asking::keys;
    std::string prompt;   // for reply and any_key (UTF-8)
    std::string refusal;  // the answer to the reply before (UTF-8); "" for none
    bool ended = false;   // the program has ended
};

class RemoteState {
public:
    using Clock = std::chrono::steady_clock;

    // From the program's thread: changes what differs and wakes the
    // readers when anything did.
    void set_lamps(std::uint8_t lamps);
    void set_tempo(float interval, double step_seconds);
    void set_pattern(std::string pattern);
    void set_asking(Asking asking, std::string prompt = {}, std::string refusal = {});
    void end();

    RemoteSnapshot snapshot() const;
    // Waits until the version is past seen, the program ended or the time
    // is up; the snapshot then.
    RemoteSnapshot wait_past(std::uint64_t seen, Clock::time_point until) const;
    // Waits until the time is up or the program ended; false when it ended.
    bool sleep_until(Clock::time_point until) const;

private:
    template <class Change>
    void change(Change c);

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    RemoteSnapshot s_;
};

}  // namespace lampcore
