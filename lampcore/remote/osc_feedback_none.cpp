// SPDX-License-Identifier: MIT
// A build without liblo has no OSC control, so no feedback either.
#include "remote/osc_feedback.h"
#include "remote/web_spec.h"

namespace lampcore {

struct OscFeedback::Sender {};

OscFeedback::OscFeedback(RemoteState&, std::vector<sockaddr_in>)
{
    throw RemoteError("--control-feedback: dieses Programm wurde ohne liblo gebaut");
}

OscFeedback::~OscFeedback() = default;

void OscFeedback::subscribe(const sockaddr_in&) {}

std::vector<std::string> osc_feedback_messages(const RemoteSnapshot&, const RemoteSnapshot*) { return {}; }

}  // namespace lampcore
