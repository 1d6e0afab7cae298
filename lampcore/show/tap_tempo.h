// SPDX-License-Identifier: MIT
// Tap tempo: the beat period from the times of the taps, a least-squares
// line through the last taps, started afresh after a pause.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace lampcore {

// How many of the latest taps the fit takes, and the pause after which the
// taps start afresh.
inline constexpr std::size_t tap_fit_taps = 8;
inline constexpr std::int64_t tap_restart_ns = 2'000'000'000;

class TapTempo {
public:
    // Takes a tap at the monotonic time t_ns.  Returns the beat period in
    // nanoseconds once two taps or more since the last restart give one.
    // A tap 1.75 periods or more after the one before counts the missed
    // beats in between (n beats from n - 0.25 periods on); a slower tempo
    // up to that is taken as a change of tempo.
    std::optional<double> tap(std::int64_t t_ns);

private:
    struct Tap {
        double beat;  // the number of the beat since the restart
        std::int64_t t_ns;
    };
    std::vector<Tap> taps_;
    std::optional<double> period_;
};

}  // namespace lampcore
