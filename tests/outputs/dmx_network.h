// SPDX-License-Identifier: MIT
// A small DMX network for a test: network namespaces of its own, joined by
// veth pairs, with a relay between them that loses datagrams on purpose.
//
//   this process's namespace      the relay's          the receiver's
//   (olad A, the program)         namespace            namespace (olad B)
//   10.77.1.1 ---- veth ---- 10.77.1.2   10.77.2.1 ---- veth ---- 10.77.2.2
//
// Nothing routes between the relay's two links, so a frame reaches the
// receiver only through the relay, which passes it on or drops it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "child_process.h"

namespace funkelwerk_test {

// Puts this test process (and every child it starts from now on) into a
// network namespace of its own with only loopback, once.  Returns why that
// is not possible here, or "" when it is done.
std::string enter_private_network();

// A network namespace with loopback up, held by a sleeping child.
class NetworkNamespace {
public:
    NetworkNamespace();
    ~NetworkNamespace();
    NetworkNamespace(const NetworkNamespace&) = delete;
    NetworkNamespace& operator=(const NetworkNamespace&) = delete;

    // Why it could not be made, or "".
    const std::string& failure() const { return failure_; }
    // A process in it, for `ip link set DEV netns PID`.
    pid_t pid() const;
    // Runs the function on a thread inside the namespace: sockets made there
    // stay in it, and programs started there run in it.  False when the
    // namespace could not be entered (the function did not run).
    bool inside(const std::function<void()>& function) const;

private:
    int fd_ = -1;
    std::unique_ptr<Child> holder_;
    std::string failure_;
};

// Runs ip (iproute2) with the arguments; "" when it worked, else what it said.
std::string run_ip(const std::vector<std::string>& arguments);

// Which datagrams the relay drops, by their number from 0 on.
using DropRule = std::function<bool(std::uint64_t)>;
// Two in a row of every ten: 20 % loss in bursts, the case that ends a
// source that repeats only once a second.
bool two_in_every_ten(std::uint64_t n);
// Each datagram lost at random with the probability, the same series for
// the same seed.
DropRule random_loss(double probability, std::uint32_t seed);

// A relay in its own namespace that takes the UDP datagrams of one port
// arriving from 10.77.1.0/24 (to the group, when one is given, else to the
// link's broadcast address) and sends those the rule lets through to the
// same port on 10.77.2.0/24 (the group, or the broadcast address).
class LossyRelay {
public:
    // group: an IPv4 multicast group (sACN), or "" for broadcast (Art-Net).
    LossyRelay(const NetworkNamespace& network, std::uint16_t port, const std::string& group, DropRule drop);
    ~LossyRelay();
    LossyRelay(const LossyRelay&) = delete;
    LossyRelay& operator=(const LossyRelay&) = delete;

    const std::string& failure() const { return failure_; }
    std::uint64_t taken() const { return taken_; }
    std::uint64_t dropped() const { return dropped_; }

private:
    void run();

    int in_fd_ = -1;
    int out_fd_ = -1;
    int stop_fd_ = -1;
    std::uint16_t port_;
    std::string group_;
    DropRule drop_;
    std::string failure_;
    std::atomic<std::uint64_t> taken_{0};
    std::atomic<std::uint64_t> dropped_{0};
    std::thread thread_;
};

// The three namespaces and the two links of the picture above.  The sender's
// side is this process's own namespace (enter_private_network()).
class DmxNetwork {
public:
    DmxNetwork();
    // Takes the links down with it at once (a namespace's own end comes
    // later), so that the next network can use the same names.
    ~DmxNetwork();
    DmxNetwork(const DmxNetwork&) = delete;
    DmxNetwork& operator=(const DmxNetwork&) = delete;
    // Why it could not be made, or "".
    const std::string& failure() const { return failure_; }
    const NetworkNamespace& relay_side() const { return relay_side_; }
    const NetworkNamespace& receiver_side() const { return receiver_side_; }

    static constexpr const char* sender_address = "10.77.1.1";
    static constexpr const char* receiver_address = "10.77.2.2";

private:
    NetworkNamespace relay_side_;
    NetworkNamespace receiver_side_;
    std::string failure_;
};

}  // namespace funkelwerk_test
