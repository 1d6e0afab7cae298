// SPDX-License-Identifier: MIT
// Remote control over OSC (Open Sound Control) on UDP: a thread receives
// the datagrams on the bound address, liblo reads them, and what they ask
// goes into the remotes' queue.
//   /funkelwerk/key s        a key by its name, as if typed
//   /funkelwerk/interval f   a new interval, the reply as at the prompt
//   /funkelwerk/tap          a tap of tap tempo
//   /funkelwerk/subscribe    the sender gets the state back (lampcore/remote)
#pragma once

#include <functional>
#include <memory>
#include <netinet/in.h>
#include <stdexcept>
#include <string>
#include <string_view>

#include "remote/remote_queue.h"

namespace lampcore {

// Where to listen: "osc:PORT" (loopback) or "osc:ADDRESS:PORT".
struct ControlSpec {
    std::string address = "127.0.0.1";
    int port = 0;
};

// A bad --control value; the message is one German line.
struct ControlError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

ControlSpec parse_control_spec(std::string_view text);

// Refuses (ControlError) an address that is not one of this machine's: a
// multicast group, a broadcast address, another host's.  0.0.0.0 (every
// interface) passes.
void check_control_address(const ControlSpec& spec);

// Reads one datagram as an OSC message and queues what it asks, or counts
// it as dropped.
void take_osc_datagram(const void* data, std::size_t size, std::int64_t at_ns, RemoteQueue& queue);

// True when the datagram is the message /funkelwerk/subscribe, without
// arguments.
bool osc_subscribe_datagram(const void* data, std::size_t size);

class OscControl {
public:
    // The sender of a /funkelwerk/subscribe, told on the receiving thread.
    using Subscribe = std::function<void(const sockaddr_in&)>;

    // Binds the UDP socket and starts the receiving thread; throws
    // ControlError when the address cannot be bound.
    OscControl(const ControlSpec& spec, RemoteQueue& queue, Subscribe on_subscribe = {});
    ~OscControl();
    OscControl(const OscControl&) = delete;
    OscControl& operator=(const OscControl&) = delete;

private:
    struct Receiver;
    std::unique_ptr<Receiver> receiver_;
};

// Whether this build has remote control (liblo was there).
bool osc_control_built();

}  // namespace lampcore
