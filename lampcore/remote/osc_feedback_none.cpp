// SPDX-License-Identifier: MIT
// A build without liblo has no OSC control (--control is refused at
// start), so no feedback either: nothing is sent.
#include "remote/osc_feedback.h"

namespace lampcore {

struct OscFeedback::Sender {};

OscFeedback::OscFeedback(RemoteState&, std::vector<sockaddr_in>) {}

OscFeedback::~OscFeedback() = default;

void OscFeedback::subscribe(const sockaddr_in&) {}

std::vector<std::string> osc_feedback_messages(const RemoteSnapshot&, const RemoteSnapshot*) { return {}; }

}  // namespace lampcore
