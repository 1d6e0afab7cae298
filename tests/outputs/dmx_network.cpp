// SPDX-License-Identifier: MIT
// The test's DMX network: namespaces, veth links and the lossy relay.
#include "dmx_network.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <random>
#include <sched.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace funkelwerk_test {

namespace {

// Reads errno itself, so it must be called directly after the call that failed.
std::string system_error(const std::string& what) { return what + ": " + std::strerror(errno); }

// Acts on the namespace of the calling thread, since a socket belongs to the namespace it is made
// in. A new namespace starts with its loopback down.
bool set_loopback_up()
{
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request{};
    std::strcpy(request.ifr_name, "lo");
    // The present flags are read first and IFF_UP is added to them, so the others keep their
    // values. The chain stops at the first call that fails.
    const bool up = fd >= 0 && ioctl(fd, SIOCGIFFLAGS, &request) == 0 &&
                    (request.ifr_flags |= IFF_UP, ioctl(fd, SIOCSIFFLAGS, &request) == 0);
    if (fd >= 0)
        close(fd);
    return up;
}

// The result is in network byte order. Text that is no dotted IPv4 address leaves the zeroed
// value, 0.0.0.0.
in_addr address_of(const char* text)
{
    in_addr address{};
    inet_pton(AF_INET, text, &address);
    return address;
}

sockaddr_in socket_address(const char* text, std::uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr = address_of(text);
    return address;
}

}  // namespace

// Moves the calling thread for good; threads and children it starts later inherit the namespace,
// threads already running do not. The static result makes this happen once per process, and later
// calls return the same answer. An empty string means success.
std::string enter_private_network()
{
    static const std::string result = []() -> std::string {
        if (geteuid() != 0)
            return "needs root: a network namespace of its own (unshare -n) and olad as an unprivileged user";
        if (unshare(CLONE_NEWNET) != 0)
            return std::string("a network namespace of its own is not permitted here (unshare -n): ") +
                   std::strerror(errno);
        if (!set_loopback_up())
            return std::string("loopback of the new network namespace cannot be set up: ") + std::strerror(errno);
        return "";
    }();
    return result;
}

// unshare moves only the thread that calls it, so a short-lived thread does the work and the
// caller stays where it was. The namespace outlives that thread through the open descriptor and
// the holder process.
NetworkNamespace::NetworkNamespace()
{
    std::thread making([&] {
        if (unshare(CLONE_NEWNET) != 0) {
            failure_ = system_error("a network namespace of its own (unshare -n)");
            return;
        }
        if (!set_loopback_up()) {
            failure_ = system_error("loopback of a new network namespace");
            return;
        }
        // thread-self, not self: the latter would name the namespace of the main thread, which has
        // not moved.
        fd_ = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
        if (fd_ < 0) {
            failure_ = system_error("open /proc/thread-self/ns/net");
            return;
        }
        // A process in the namespace, for ip's "netns PID".
        holder_ = std::make_unique<Child>(std::vector<std::string>{SLEEP, "100000"});
    });
    making.join();
}

NetworkNamespace::~NetworkNamespace()
{
    holder_.reset();
    if (fd_ >= 0)
        close(fd_);
}

// -1 if the construction failed before the holder was started, so check failure() before handing
// the number to ip.
pid_t NetworkNamespace::pid() const { return holder_ ? holder_->pid() : -1; }

// Runs the function on a thread of its own and waits for it, so the caller's namespace is
// unchanged and captured locals stay valid. Sockets made in the function keep the namespace. The
// return value tells only whether the function ran; its own outcome must come back through its
// captures.
bool NetworkNamespace::inside(const std::function<void()>& function) const
{
    bool entered = false;
    std::thread there([&] {
        entered = fd_ >= 0 && setns(fd_, CLONE_NEWNET) == 0;
        if (entered)
            function();
    });
    there.join();
    return entered;
}

// Works on the namespace of the calling thread, which the child process inherits; inside() relies
// on this. Returns an empty string on success, else the command with what ip wrote to stderr.
std::string run_ip(const std::vector<std::string>& arguments)
{
    std::vector<std::string> argv{IP};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const RunResult run = run_to_end(argv, "", std::chrono::seconds(20));
    if (run.exit_code == 0)
        return "";
    std::string command = "ip";
    for (const std::string& argument : arguments)
        command += " " + argument;
    return command + ": " + run.err;
}

// Counting from 0, datagrams 0 to 7 pass, 8 and 9 are dropped, and 10 passes again: a fixed loss
// of 20 percent, two in a row.
bool two_in_every_ten(std::uint64_t n) { return n % 10 >= 8; }

// The generator is shared by pointer, so copies of the rule continue one sequence instead of each
// repeating it. The same seed gives the same losses; the datagram's number is not used.
DropRule random_loss(double probability, std::uint32_t seed)
{
    auto generator = std::make_shared<std::mt19937>(seed);
    return [generator, probability](std::uint64_t) { return std::bernoulli_distribution(probability)(*generator); };
}

// An empty group selects broadcast, otherwise the relay joins and forwards that multicast group.
// The links must already have their addresses, because the group is joined by the address of the
// incoming one.
LossyRelay::LossyRelay(const NetworkNamespace& network, std::uint16_t port, const std::string& group, DropRule drop)
    : port_(port), group_(group), drop_(std::move(drop))
{
    // The sockets are made inside the relay's namespace and stay there; the
    // thread that reads them may run anywhere.
    network.inside([&] {
        in_fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        out_fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const int one = 1;
        setsockopt(in_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        const sockaddr_in any = socket_address("0.0.0.0", port_);
        if (bind(in_fd_, reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0) {
            failure_ = system_error("relay bind");
            return;
        }
        if (!group_.empty()) {
            ip_mreq membership{address_of(group_.c_str()), address_of("10.77.1.2")};
            if (setsockopt(in_fd_, IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership, sizeof membership) != 0) {
                failure_ = system_error("relay joins " + group_);
                return;
            }
            // Out by the receiver's link, which the namespace's route to the
            // groups names (qemu-user does not pass IP_MULTICAST_IF on).
            const unsigned char no = 0;
            setsockopt(out_fd_, IPPROTO_IP, IP_MULTICAST_LOOP, &no, sizeof no);
        } else {
            // Without this option the kernel refuses to send to a broadcast address.
            setsockopt(out_fd_, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
        }
    });
    // run() polls without a timeout, so this descriptor is its only wake-up for stopping and must
    // exist before the thread starts.
    stop_fd_ = eventfd(0, EFD_CLOEXEC);
    if (failure_.empty())
        thread_ = std::thread([this] { run(); });
}

// Wake, join, then close: the descriptors must stay open while run() may still poll them. After a
// failed setup there is no thread, and only the closing is left.
LossyRelay::~LossyRelay()
{
    if (thread_.joinable()) {
        const std::uint64_t one = 1;
        [[maybe_unused]] ssize_t n = write(stop_fd_, &one, sizeof one);
        thread_.join();
    }
    for (int fd : {in_fd_, out_fd_, stop_fd_})
        if (fd >= 0)
            close(fd);
}

void LossyRelay::run()
{
    const sockaddr_in to = socket_address(group_.empty() ? "10.77.2.255" : group_.c_str(), port_);
    const in_addr sender_net = address_of("10.77.1.0");
    const in_addr net_mask = address_of("255.255.255.0");
    for (;;) {
        pollfd waits[2] = {{in_fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
        // An interrupted poll leaves both revents at 0, so the loop falls through the two tests
        // below and waits again.
        if (poll(waits, 2, -1) < 0 && errno != EINTR)
            return;
        // Tested before the data, so a stop is not delayed by datagrams still queued.
        if (waits[1].revents != 0)
            return;
        if (waits[0].revents == 0)
            continue;
        char datagram[2048];
        sockaddr_in from{};
        socklen_t length = sizeof from;
        const ssize_t n = recvfrom(in_fd_, datagram, sizeof datagram, 0, reinterpret_cast<sockaddr*>(&from), &length);
        // Only what comes from the sender's link: the receiver's own
        // broadcasts (Art-Net polls) would come round again.
        if (n <= 0 || (from.sin_addr.s_addr & net_mask.s_addr) != sender_net.s_addr)
            continue;
        if (drop_(taken_++)) {
            ++dropped_;
            continue;
        }
        // Sent from the relay's own socket, so the receiver sees the relay's address as the
        // source, not the sender's.
        sendto(out_fd_, datagram, static_cast<std::size_t>(n), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }
}

DmxNetwork::DmxNetwork()
{
    // Never on the machine's own network: the sender's side is this
    // process's private namespace.
    failure_ = enter_private_network();
    if (!failure_.empty())
        return;
    for (const NetworkNamespace* side : {&relay_side_, &receiver_side_})
        if (!side->failure().empty()) {
            failure_ = side->failure();
            return;
        }
    const std::string relay = std::to_string(relay_side_.pid());
    const std::string receiver = std::to_string(receiver_side_.pid());
    // A null namespace marks the commands that run on the calling thread, which is already in the
    // private namespace.
    const NetworkNamespace* here = nullptr;
    // The order of the commands matters: a link must exist before it gets an address, and must be
    // up before a route can name it.
    struct Command {
        const NetworkNamespace* where;
        std::vector<std::string> arguments;
    };
    // clang-format off
    const Command commands[] = {
        // The sender's link starts here and ends in the relay's namespace.
        {here, {"link", "add", "fwdmx-send", "type", "veth", "peer", "name", "fwdmx-in", "netns", relay}},
        {here, {"addr", "add", "10.77.1.1/24", "brd", "+", "dev", "fwdmx-send"}},
        {here, {"link", "set", "fwdmx-send", "up"}},
        // Multicast leaves by the link, not by loopback.
        {here, {"route", "add", "239.0.0.0/8", "dev", "fwdmx-send"}},
        {&relay_side_, {"addr", "add", "10.77.1.2/24", "brd", "+", "dev", "fwdmx-in"}},
        {&relay_side_, {"link", "set", "fwdmx-in", "up"}},
        // The receiver's link starts in the relay's namespace.
        {&relay_side_, {"link", "add", "fwdmx-out", "type", "veth", "peer", "name", "fwdmx-recv", "netns", receiver}},
        {&relay_side_, {"addr", "add", "10.77.2.1/24", "brd", "+", "dev", "fwdmx-out"}},
        {&relay_side_, {"link", "set", "fwdmx-out", "up"}},
        {&relay_side_, {"route", "add", "239.0.0.0/8", "dev", "fwdmx-out"}},
        {&receiver_side_, {"addr", "add", "10.77.2.2/24", "brd", "+", "dev", "fwdmx-recv"}},
        {&receiver_side_, {"link", "set", "fwdmx-recv", "up"}},
        {&receiver_side_, {"route", "add", "239.0.0.0/8", "dev", "fwdmx-recv"}},
    };
    // clang-format on
    for (const Command& command : commands) {
        // Writes failure_ from another thread when run by inside(), which joins that thread before
        // the test below reads it.
        const auto run = [&] { failure_ = run_ip(command.arguments); };
        if (command.where)
            command.where->inside(run);
        else
            run();
        if (!failure_.empty())
            return;
    }
}

// The process stays in its private namespace, so a link left there would make the next DmxNetwork
// fail on the name. Deleting one end of a veth pair removes the other too. Errors are ignored,
// since a setup that broke off may not have made the links.
DmxNetwork::~DmxNetwork()
{
    run_ip({"link", "del", "fwdmx-send"});
    relay_side_.inside([] { run_ip({"link", "del", "fwdmx-out"}); });
}

}  // namespace funkelwerk_test
