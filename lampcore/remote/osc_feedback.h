// SPDX-License-Identifier: MIT
// The state for OSC remotes: a thread sends what changed of the lamps, the
// pattern, the interval and the tempo as OSC messages over UDP, at most as
// often as the state is published (60 a second), to the addresses of
// --control-feedback and to every client that sent /funkelwerk/subscribe.
//   /funkelwerk/lamps i      the lamp byte, bit n lamp n + 1
//   /funkelwerk/lamp/N f     lamp N (1 to 8): 1 lit, 0 dark
//   /funkelwerk/pattern s    the running command as the menu names it
//   /funkelwerk/interval f   the interval as the prompt takes it
//   /funkelwerk/tempo f      steps a minute
// A new subscriber gets all of them at once.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <netinet/in.h>
#include <string>
#include <string_view>
#include <vector>

#include "remote/remote_state.h"

namespace lampcore {

// "ADDRESS:PORT", an IPv4 address and a port from 1 to 65535.
sockaddr_in parse_feedback_address(std::string_view text);

// At most this many subscribers; a new one beyond replaces the oldest.  A
// subscription lasts 10 minutes unless renewed.
inline constexpr std::size_t osc_max_subscribers = 8;
inline constexpr std::chrono::minutes osc_subscription_lasts{10};

class OscFeedback {
public:
    OscFeedback(RemoteState& state, std::vector<sockaddr_in> fixed);
    ~OscFeedback();
    OscFeedback(const OscFeedback&) = delete;
    OscFeedback& operator=(const OscFeedback&) = delete;

    // From the OSC receiving thread: the sender of /funkelwerk/subscribe.
    void subscribe(const sockaddr_in& who);

    struct Sender;

private:
    std::unique_ptr<Sender> sender_;
};

// The messages for the state, only what differs from before (all of them
// when before is null), each as an OSC datagram.
std::vector<std::string> osc_feedback_messages(const RemoteSnapshot& now, const RemoteSnapshot* before);

}  // namespace lampcore
