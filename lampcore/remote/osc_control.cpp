// SPDX-License-Identifier: MIT
// Remote control over OSC with liblo.
#include "remote/osc_control.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <lo/lo.h>

#include "machine/clock.h"
#include "machine/quiet_thread.h"
#include "machine/system_message.h"
#include "machine/unique_fd.h"
#include "remote/osc_datagram.h"
#include "show/file_lines.h"
#include "show/key_names.h"
#include "show/tempo.h"

namespace lampcore {

namespace {

constexpr std::string_view key_path = "/funkelwerk/key";
constexpr std::string_view interval_path = "/funkelwerk/interval";
constexpr std::string_view tap_path = "/funkelwerk/tap";
constexpr std::string_view subscribe_path = "/funkelwerk/subscribe";

}  // namespace

bool osc_subscribe_datagram(const void* data, std::size_t size)
{
    if (!osc_message_shape_ok(std::string_view(static_cast<const char*>(data), size)))
        return false;
    int result = 0;
    void* bytes = const_cast<void*>(data);
    lo_message m = lo_message_deserialise(bytes, size, &result);
    if (!m)
        return false;
    const char* t = lo_message_get_types(m);
    const bool subscribe = lo_get_path(bytes, static_cast<ssize_t>(size)) == subscribe_path && (!t || !*t);
    lo_message_free(m);
    return subscribe;
}

void take_osc_datagram(const void* data, std::size_t size, std::int64_t at_ns, RemoteQueue& queue)
{
    // Before liblo looks at it: liblo reads past the end of some messages.
    if (!osc_message_shape_ok(std::string_view(static_cast<const char*>(data), size))) {
        queue.count_malformed();
        return;
    }
    int result = 0;
    void* bytes = const_cast<void*>(data);
    lo_message m = lo_message_deserialise(bytes, size, &result);
    if (!m) {
        queue.count_malformed();
        return;
    }
    const std::string_view path = lo_get_path(bytes, static_cast<ssize_t>(size));
    const char* t = lo_message_get_types(m);
    const std::string_view types = t ? t : "";
    lo_arg** argv = lo_message_get_argv(m);
    RemoteInput e;
    e.at_ns = at_ns;
    bool good = false;
    if (path == key_path) {
        if (types == "s") {
            if (const std::optional<KeyText> key = key_from_name(&argv[0]->s)) {
                e.kind = RemoteInput::Kind::key;
                e.text = *key;
                good = true;
            }
        }
    } else if (path == interval_path) {
        // The reply as the interval prompt takes it; one whose interval is
        // beyond single precision would stop the program there.
        if (types == "f" && interval_reply_fits(argv[0]->f)) {
            e.kind = RemoteInput::Kind::interval;
            e.reply = argv[0]->f;
            good = true;
        }
    } else if (path == tap_path) {
        e.kind = RemoteInput::Kind::tap;
        good = types.empty();
    } else {
        queue.count_unknown();
        lo_message_free(m);
        return;
    }
    lo_message_free(m);
    if (good)
        queue.push(std::move(e));
    else
        queue.count_malformed();
}

struct OscControl::Receiver {
    UniqueFd socket;
    UniqueFd stop_read;  // readable once the destructor wants the end
    UniqueFd stop_write;
    std::thread thread;
    Subscribe on_subscribe;

    void run(RemoteQueue& queue)
    {
        std::vector<unsigned char> buf(65536);
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))];
        for (;;) {
            pollfd fds[2] = {{socket.get(), POLLIN, 0}, {stop_read.get(), POLLIN, 0}};
            if (poll(fds, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            if (fds[1].revents)
                return;
            iovec io{buf.data(), buf.size()};
            sockaddr_in from{};
            msghdr msg{};
            msg.msg_name = &from;
            msg.msg_namelen = sizeof from;
            msg.msg_iov = &io;
            msg.msg_iovlen = 1;
            msg.msg_control = control;
            msg.msg_controllen = sizeof control;
            const ssize_t n = recvmsg(socket.get(), &msg, MSG_DONTWAIT);
            if (n < 0)
                continue;
            if (!sent_to_this_host(msg)) {
                queue.count_not_addressed();
                continue;
            }
            if (on_subscribe && osc_subscribe_datagram(buf.data(), static_cast<std::size_t>(n))) {
                on_subscribe(from);
                continue;
            }
            take_osc_datagram(buf.data(), static_cast<std::size_t>(n), monotonic_ns(), queue);
        }
    }

    // Whether the datagram was sent to an address of this machine, not to a
    // broadcast address or a multicast group (which a socket on 0.0.0.0
    // receives too).  For a datagram to one of its addresses the kernel
    // gives that address as the local one; for the others it picks one.
    static bool sent_to_this_host(msghdr& msg)
    {
        for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c))
            if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
                in_pktinfo info{};
                std::memcpy(&info, CMSG_DATA(c), sizeof info);
                return info.ipi_addr.s_addr == info.ipi_spec_dst.s_addr && !IN_MULTICAST(ntohl(info.ipi_addr.s_addr));
            }
        return false;
    }
};

OscControl::OscControl(const ControlSpec& spec, RemoteQueue& queue, Subscribe on_subscribe)
    : receiver_(std::make_unique<Receiver>())
{
    receiver_->on_subscribe = std::move(on_subscribe);
    check_control_address(spec);
    Receiver& r = *receiver_;
    const std::string where = spec.address + ":" + std::to_string(spec.port);
    r.socket.reset(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!r.socket)
        throw ControlError(system_message("--control: kein UDP-Socket", errno));
    // Where each datagram was sent to, and no multicast group joined by
    // another socket on this machine.
    const int on = 1, off = 0;
    setsockopt(r.socket.get(), IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
    setsockopt(r.socket.get(), IPPROTO_IP, IP_MULTICAST_ALL, &off, sizeof off);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(spec.port));
    inet_pton(AF_INET, spec.address.c_str(), &a.sin_addr);
    if (bind(r.socket.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        const int e = errno;
        throw ControlError(system_message("--control: " + where + " lässt sich nicht belegen", e));
    }
    int stop[2];
    if (pipe2(stop, O_CLOEXEC) != 0)
        throw ControlError(system_message("--control", errno));
    r.stop_read.reset(stop[0]);
    r.stop_write.reset(stop[1]);
    // Signals belong to the program's thread, whose waits they must end.
    r.thread = quiet_thread([&r, &queue] { r.run(queue); });
}

OscControl::~OscControl()
{
    Receiver& r = *receiver_;
    const char c = 0;
    if (::write(r.stop_write.get(), &c, 1) < 0) {
    }
    r.thread.join();
}

bool osc_control_built() { return true; }

}  // namespace lampcore
