// SPDX-License-Identifier: MIT
// Remote control in a build without liblo: --control is refused.
#include "remote/osc_control.h"

namespace lampcore {

struct OscControl::Receiver {};

void take_osc_datagram(const void*, std::size_t, std::int64_t, RemoteQueue& queue) { queue.count_malformed(); }

bool osc_subscribe_datagram(const void*, std::size_t) { return false; }

OscControl::OscControl(const ControlSpec&, RemoteQueue&, Subscribe)
{
    throw ControlError("--control: dieses Programm wurde ohne liblo gebaut (Debian: liblo-dev)");
}

OscControl::~OscControl() = default;

bool osc_control_built() { return false; }

}  // namespace lampcore
