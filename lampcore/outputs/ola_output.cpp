// SPDX-License-Identifier: MIT
// The DMX output through olad.
#include "outputs/ola_output.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdexcept>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <ola/Callback.h>
#include <ola/DmxBuffer.h>
#include <ola/client/ClientArgs.h>
#include <ola/client/OlaClient.h>
#include <ola/network/TCPSocket.h>

#include "machine/system_message.h"
#include "outputs/dmx_schedule.h"

namespace lampcore {

namespace {

constexpr int connect_timeout_ms = 1000;
constexpr int wait_for_answer_ms = 1000;
constexpr timeval send_timeout{1, 0};

// The connection's socket: notes a send that did not go out whole, after
// which the connection is no use (OLA's framing is lost).
class LinkSocket final : public ola::network::TCPSocket {
public:
    using TCPSocket::Send;
    using TCPSocket::TCPSocket;
    ssize_t Send(const std::uint8_t* buffer, unsigned int size) override
    {
        const ssize_t sent = TCPSocket::Send(buffer, size);
        if (sent != static_cast<ssize_t>(size))
            failed = true;
        return sent;
    }
    bool failed = false;
};

}  // namespace

// One connection to olad over a socket of our own, so that a send can time
// out instead of waiting for a daemon that has stopped reading.
struct OlaOutput::Link {
    int fd = -1;
    std::unique_ptr<LinkSocket> socket;              // closes fd
    std::unique_ptr<ola::client::OlaClient> client;  // destroyed before the socket
    bool peer_gone = false;
    bool answered = false;        // the end's request was answered
    bool universe_known = false;  // a question about the universe was answered ...
    bool has_output = false;      // ... and it has an output port
    bool asking = false;          // a question about the universe waits for its answer

    bool closed() const { return peer_gone || socket->failed; }
    void on_answer(const ola::client::Result&, const ola::client::DMXMetadata&, const ola::DmxBuffer&)
    {
        answered = true;
    }
    // olad knows a universe only once something is patched to it or a
    // client listens to it; then it counts its output ports.
    void on_universe(const ola::client::Result& result, const ola::client::OlaUniverse& universe)
    {
        universe_known = true;
        asking = false;
        has_output = result.Success() && universe.OutputPortCount() > 0;
    }
    ~Link()
    {
        client.reset();
        socket.reset();
    }
};

namespace {

using Link = OlaOutput::Link;

// Connects to olad on the loopback port; on failure nullptr and err is set.
std::unique_ptr<Link> connect_link(std::uint16_t port, int& err)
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

    auto link = std::make_unique<Link>();
    link->fd = fd;
    link->socket = std::make_unique<LinkSocket>(owned.release());
    link->client = std::make_unique<ola::client::OlaClient>(link->socket.get());
    if (!link->client->Setup()) {
        err = EPROTO;
        return nullptr;
    }
    return link;
}

// Streams one lamp byte as eight DMX channels, at the source's priority.
void send_frame(Link& link, const OlaSettings& settings, std::uint8_t byte)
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

// Reads olad's answers until the one asked for has come (one second at the
// most).  olad answers a request only after the frames sent before it.
void await_answer(Link& link, const bool& answered)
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

// Waits until olad has handled every frame sent.  A daemon that sees the
// connection end drops what it has not read yet.
void wait_until_handled(Link& link, const DmxAddress& address)
{
    link.answered = false;
    link.client->FetchDMX(address.universe, ola::NewSingleCallback(&link, &Link::on_answer));
    await_answer(link, link.answered);
}

// Asks olad whether anything takes the universe's frames; the answer is read
// with the sender's other reading.
void ask_for_output(Link& link, std::uint32_t universe)
{
    link.asking = true;
    link.client->FetchUniverseInfo(universe, ola::NewSingleCallback(&link, &Link::on_universe));
}

// Asks and waits for the answer (one second at the most).
void ask_for_output_and_wait(Link& link, std::uint32_t universe)
{
    ask_for_output(link, universe);
    await_answer(link, link.universe_known);
}

// Reads what olad sent: answers go to the client, the end of the connection
// is noted.
void read_from_daemon(Link& link)
{
    char c;
    const ssize_t n = recv(link.fd, &c, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n > 0)
        link.socket->PerformRead();
    else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
        link.peer_gone = true;
}

}  // namespace

std::unique_ptr<LampOutput> open_ola_output(const std::string& argument, const LampContext&)
{
    const DmxSpec spec = argument.empty() ? DmxSpec{} : parse_dmx_spec(argument);
    OlaSettings settings;
    settings.address = spec.address;
    settings.fps = spec.fps;
    settings.repeat = spec.repeat;
    settings.level = spec.level;
    settings.priority = spec.priority;
    settings.slots = spec.slots;
    return std::make_unique<OlaOutput>(settings);
}

OlaOutput::OlaOutput(const OlaSettings& settings) : settings_(settings)
{
    int err = 0;
    wake_fd_.reset(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wake_fd_)
        err = errno;
    else
        link_ = connect_link(settings_.port, err);
    if (!link_) {
        throw std::runtime_error(
            "kein OLA-Dienst auf 127.0.0.1:" + std::to_string(settings_.port) + " (" + system_message("", err) +
            "): olad starten (sudo service olad start) und das Universum " +
            std::to_string(settings_.address.universe) + " einem DMX-Ausgang zuordnen (ola_patch)");
    }
    ask_for_output_and_wait(*link_, settings_.address.universe);
    patched_ = !link_->universe_known || link_->has_output;
    up_ = true;
    // The sender takes no signals: they belong to the program's main thread.
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    sender_ = std::thread([this] { run(); });
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

OlaOutput::~OlaOutput()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(wake_fd_.get(), &one, sizeof one);
    sender_.join();
    link_.reset();
}

void OlaOutput::write(std::uint8_t byte, const LampTime&)
{
    bool wake;
    {
        std::lock_guard lock(mutex_);
        latest_ = byte;
        has_latest_ = true;
        // A sender that has a state waiting sends the latest one anyway.
        wake = !unsent_;
        unsent_ = true;
    }
    if (wake) {
        const std::uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(wake_fd_.get(), &one, sizeof one);
    }
}

std::string OlaOutput::notice() const
{
    if (!up_)
        return "OLA unterbrochen: olad nicht erreichbar (Universum " + std::to_string(settings_.address.universe) + ")";
    if (!patched_)
        return "Universum " + std::to_string(settings_.address.universe) + " hat keinen Ausgang";
    return {};
}

std::string OlaOutput::end_notice() const
{
    std::string told = notice();
    const unsigned losses = losses_;
    if (!up_ || losses == 0)
        return told;
    // Tenths of a second, rounded up: a short loss is never "0,0 s".
    const std::int64_t tenths = (down_ns_ + 99'999'999) / 100'000'000;
    std::string back = "olad war " + std::to_string(losses) + "-mal nicht erreichbar und kam wieder (Universum " +
                       std::to_string(settings_.address.universe) + ", zusammen " + std::to_string(tenths / 10) + "," +
                       std::to_string(tenths % 10) + " s ohne DMX)";
    return told.empty() ? back : told + "; " + back;
}

void OlaOutput::send_latest()
{
    std::uint8_t latest;
    {
        std::lock_guard lock(mutex_);
        latest = latest_;
        unsent_ = false;
    }
    send_frame(*link_, settings_, latest);
}

void OlaOutput::lost()
{
    // A link that never counted as back (no answer yet) is no new loss.
    if (up_) {
        ++losses_;
        down_since_ = std::chrono::steady_clock::now();
    }
    up_ = false;
    link_.reset();
}

void OlaOutput::reconnect()
{
    int err = 0;
    link_ = connect_link(settings_.port, err);
    if (!link_)
        return;
    ask_for_output_and_wait(*link_, settings_.address.universe);
    if (link_->closed()) {
        link_.reset();
        return;
    }
    // olad is back once it has answered; a daemon that is still starting may
    // take the connection and drop it before.  Until then frames go out
    // anyway.
    if (link_->universe_known)
        came_back();
}

void OlaOutput::came_back()
{
    patched_ = link_->has_output;
    down_ns_ +=
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - down_since_).count();
    up_ = true;
}

void OlaOutput::run()
{
    using Clock = DmxSchedule::Clock;
    DmxSchedule schedule(settings_.fps, settings_.repeat);
    auto next_attempt = Clock::now();
    auto next_question = Clock::now() + settings_.recheck;
    for (;;) {
        bool unsent, has_latest, stopping;
        {
            std::lock_guard lock(mutex_);
            unsent = unsent_;
            has_latest = has_latest_;
            stopping = stopping_;
        }
        // At the end a change waiting for its frame time goes out without
        // waiting for more.
        const auto now = Clock::now();
        auto next_send = link_ ? schedule.due(has_latest, unsent, now) : Clock::time_point::max();
        if (now >= next_send || (stopping && unsent && next_send != Clock::time_point::max())) {
            std::this_thread::sleep_until(next_send);
            send_latest();
            schedule.sent(Clock::now());
            next_send = schedule.due(true, false, Clock::now());
        }
        // The universe may be patched, or unpatched, while the program runs.
        if (link_ && !link_->closed() && !link_->asking && Clock::now() >= next_question) {
            ask_for_output(*link_, settings_.address.universe);
            next_question = Clock::now() + settings_.recheck;
        }
        if (link_ && link_->closed()) {
            lost();
            schedule.restart();
        }
        if (stopping) {
            if (link_)
                wait_until_handled(*link_, settings_.address);
            return;
        }
        if (!link_ && Clock::now() >= next_attempt) {
            next_attempt = Clock::now() + settings_.retry;
            reconnect();
            next_question = Clock::now() + settings_.recheck;
            continue;
        }

        pollfd waits[2] = {{wake_fd_.get(), POLLIN, 0}, {link_ ? link_->fd : -1, POLLIN | POLLRDHUP, 0}};
        const auto until =
            link_ ? std::min(next_send, link_->asking ? Clock::time_point::max() : next_question) : next_attempt;
        int timeout = -1;
        if (until != Clock::time_point::max()) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
            timeout = static_cast<int>(std::max<std::int64_t>(left.count(), 0));
        }
        if (poll(waits, 2, timeout) <= 0)
            continue;
        if (waits[0].revents & POLLIN) {
            std::uint64_t count;
            [[maybe_unused]] ssize_t n = read(wake_fd_.get(), &count, sizeof count);
        }
        if (link_ && waits[1].revents != 0) {
            read_from_daemon(*link_);
            if (link_->universe_known && !up_)
                came_back();
            else if (link_->universe_known && !link_->asking)
                patched_ = link_->has_output;
        }
    }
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
