// SPDX-License-Identifier: MIT
// The connection to olad.
#include "outputs/ola_link.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <ola/Callback.h>
#include <ola/client/ClientArgs.h>

#include "machine/unique_fd.h"

namespace lampcore {

namespace {

constexpr int connect_timeout_ms = 1000;
constexpr int wait_for_answer_ms = 1000;
constexpr timeval send_timeout{1, 0};

// Reads olad's answers until the one asked for has come (one second at the
// most).  olad answers a request only after the frames sent before it.
void await_answer(OlaLink& link, const bool& answered)
{
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + std::chrono::milliseconds(wait_for_answer_ms);
    while (!answered && !link.closed()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        pollfd p{link.fd, POLLIN, 0};
        if (left <= 0 || poll(&p, 1, static_cast<int>(left)) < 0)
            return;
        char c;
        if (p.revents != 0 && recv(link.fd, &c, 1, MSG_PEEK | MSG_DONTWAIT) <= 0)
            return;  // olad is gone
        if (p.revents != 0)
            link.socket->PerformRead();
    }
}

}  // namespace

std::unique_ptr<OlaLink> connect_link(std::uint16_t port, int& err)
{
    UniqueFd owned(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!owned) {
        err = errno;
        return nullptr;
    }
    const int fd = owned.get();
    auto fail = [&](int e) {
        err = e;
        return nullptr;
    };
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (errno != EINPROGRESS)
            return fail(errno);
        pollfd p{fd, POLLOUT, 0};
        int ready;
        do {
            ready = poll(&p, 1, connect_timeout_ms);
        } while (ready < 0 && errno == EINTR);
        if (ready <= 0)
            return fail(ready == 0 ? ETIMEDOUT : errno);
        int so_error = 0;
        socklen_t length = sizeof so_error;
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &so_error, &length) != 0)
            return fail(errno);
        if (so_error != 0)
            return fail(so_error);
    }
    // Blocking from here on, but never for longer than the send timeout.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &send_timeout, sizeof send_timeout);
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

    auto link = std::make_unique<OlaLink>();
    link->fd = fd;
    link->socket = std::make_unique<LinkSocket>(owned.release());
    link->client = std::make_unique<ola::client::OlaClient>(link->socket.get());
    if (!link->client->Setup()) {
        err = EPROTO;
        return nullptr;
    }
    return link;
}

void send_frame(OlaLink& link, const OlaSettings& settings, std::uint8_t byte)
{
    const DmxAddress& address = settings.address;
    std::uint8_t data[dmx_universe_slots] = {};
    for (int bit = 0; bit < 8; ++bit)
        data[address.channel - 1 + static_cast<unsigned>(bit)] =
            ((byte >> bit) & 1) ? static_cast<std::uint8_t>(settings.level) : 0;
    ola::DmxBuffer buffer;
    buffer.Set(data, settings.slots != 0 ? settings.slots : address.channel + 7);
    ola::client::SendDMXArgs args;
    args.priority = static_cast<std::uint8_t>(settings.priority);
    link.client->SendDMX(address.universe, buffer, args);
}

void wait_until_handled(OlaLink& link, const DmxAddress& address)
{
    link.answered = false;
    link.client->FetchDMX(address.universe, ola::NewSingleCallback(&link, &OlaLink::on_answer));
    await_answer(link, link.answered);
}

void ask_for_output(OlaLink& link, std::uint32_t universe)
{
    link.asking = true;
    link.client->FetchUniverseInfo(universe, ola::NewSingleCallback(&link, &OlaLink::on_universe));
}

void ask_for_output_and_wait(OlaLink& link, std::uint32_t universe)
{
    ask_for_output(link, universe);
    await_answer(link, link.universe_known);
}

void read_from_daemon(OlaLink& link)
{
    char c;
    const ssize_t n = recv(link.fd, &c, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n > 0)
        link.socket->PerformRead();
    else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
        link.peer_gone = true;
}

}  // namespace lampcore

#if defined(__SANITIZE_ADDRESS__)
// The OLA client library never frees a request that is still waiting for its
// answer when the connection to olad ends (olad killed in the middle of a
// run): the leak checker is told to leave those objects out, as nothing of
// ours holds them.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:ola::rpc::RpcChannel::CallMethod\n"
           "leak:ola::client::OlaClientCore::Fetch\n";
}
#endif
