// The DMX output through olad.
#include "outputs/ola_output.h"

#include <arpa/inet.h>
#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstring>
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

namespace lampcore {

namespace {

// Frames kept while olad is slow; beyond this the oldest are dropped.
constexpr std::size_t most_queued = 4096;
constexpr int connect_timeout_ms = 1000;
constexpr int wait_for_answer_ms = 1000;
constexpr timeval send_timeout{1, 0};

// The connection's socket: notes a send that did not go out whole, after
// which the connection is no use (OLA's framing is lost).
class LinkSocket final : public ola::network::TCPSocket {
public:
    using TCPSocket::TCPSocket;
    using TCPSocket::Send;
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
    std::unique_ptr<LinkSocket> socket;               // closes fd
    std::unique_ptr<ola::client::OlaClient> client;   // destroyed before the socket
    bool peer_gone = false;
    bool answered = false;

    bool closed() const { return peer_gone || socket->failed; }
    void on_answer(const ola::client::Result&, const ola::client::DMXMetadata&, const ola::DmxBuffer&)
    {
        answered = true;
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
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        err = errno;
        return nullptr;
    }
    auto fail = [&](int e) {
        err = e;
        close(fd);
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
    link->socket = std::make_unique<LinkSocket>(fd);
    link->client = std::make_unique<ola::client::OlaClient>(link->socket.get());
    if (!link->client->Setup()) {
        err = EPROTO;
        return nullptr;
    }
    return link;
}

// Streams one lamp byte as eight DMX channels.
void send_frame(Link& link, const DmxAddress& address, std::uint8_t byte)
{
    std::uint8_t data[512] = {};
    for (int bit = 0; bit < 8; ++bit)
        data[address.channel - 1 + static_cast<unsigned>(bit)] = ((byte >> bit) & 1) ? 255 : 0;
    ola::DmxBuffer buffer;
    buffer.Set(data, address.channel + 7);
    link.client->SendDMX(address.universe, buffer, ola::client::SendDMXArgs());
}

// Waits (one second at the most) until olad has handled every frame sent:
// it answers a request only after the frames before it.  A daemon that sees
// the connection end drops what it has not read yet.
void wait_until_handled(Link& link, const DmxAddress& address)
{
    using Clock = std::chrono::steady_clock;
    link.answered = false;
    link.client->FetchDMX(address.universe, ola::NewSingleCallback(&link, &Link::on_answer));
    const auto end = Clock::now() + std::chrono::milliseconds(wait_for_answer_ms);
    while (!link.answered && !link.closed()) {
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

// True when olad has closed the connection.  A streaming client gets no
// replies, so anything that arrives is read and dropped.
bool peer_closed(int fd)
{
    char scratch[256];
    for (;;) {
        const ssize_t n = recv(fd, scratch, sizeof scratch, MSG_DONTWAIT);
        if (n > 0)
            continue;
        if (n == 0)
            return true;
        return errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR;
    }
}

}  // namespace

std::unique_ptr<LampOutput> open_ola_output(const std::string& argument, const LampContext&)
{
    return std::make_unique<OlaOutput>(argument.empty() ? DmxAddress{} : parse_dmx_address(argument));
}

OlaOutput::OlaOutput(const DmxAddress& address) : OlaOutput(OlaSettings{address}) {}

OlaOutput::OlaOutput(const OlaSettings& settings) : settings_(settings)
{
    int err = 0;
    wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_fd_ < 0)
        err = errno;
    else
        link_ = connect_link(settings_.port, err);
    if (!link_) {
        if (wake_fd_ >= 0)
            close(wake_fd_);
        throw std::runtime_error("kein OLA-Dienst auf 127.0.0.1:" + std::to_string(settings_.port) + " (" +
                                 std::strerror(err) +
                                 "): olad starten (sudo service olad start) und das Universum " +
                                 std::to_string(settings_.address.universe) +
                                 " einem DMX-Ausgang zuordnen (ola_patch)");
    }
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
    [[maybe_unused]] ssize_t n = ::write(wake_fd_, &one, sizeof one);
    sender_.join();
    link_.reset();
    close(wake_fd_);
}

void OlaOutput::write(std::uint8_t byte, const LampTime&)
{
    {
        std::lock_guard lock(mutex_);
        latest_ = byte;
        has_latest_ = true;
        if (!up_)
            return;
        queue_.push_back(byte);
        if (queue_.size() > most_queued)
            queue_.pop_front();
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(wake_fd_, &one, sizeof one);
}

std::string OlaOutput::notice() const
{
    if (up_)
        return {};
    return "OLA unterbrochen: olad nicht erreichbar (Universum " + std::to_string(settings_.address.universe) + ")";
}

void OlaOutput::reconnect()
{
    int err = 0;
    link_ = connect_link(settings_.port, err);
    if (!link_)
        return;
    std::uint8_t latest;
    bool has_latest;
    {
        std::lock_guard lock(mutex_);
        latest = latest_;
        has_latest = has_latest_;
        queue_.clear();
        // From here on write() queues again; nothing falls between.
        up_ = true;
    }
    if (has_latest)
        send_frame(*link_, settings_.address, latest);
}

void OlaOutput::run()
{
    using Clock = std::chrono::steady_clock;
    auto next_attempt = Clock::now();
    for (;;) {
        std::deque<std::uint8_t> frames;
        bool stopping;
        {
            std::lock_guard lock(mutex_);
            frames.swap(queue_);
            stopping = stopping_;
        }
        for (std::uint8_t byte : frames) {
            if (!link_ || link_->closed())
                break;
            send_frame(*link_, settings_.address, byte);
        }
        if (link_ && link_->closed()) {
            up_ = false;
            link_.reset();
        }
        if (stopping) {
            if (link_)
                wait_until_handled(*link_, settings_.address);
            return;
        }
        if (!link_ && Clock::now() >= next_attempt) {
            next_attempt = Clock::now() + settings_.retry;
            reconnect();
            continue;
        }

        pollfd waits[2] = {{wake_fd_, POLLIN, 0}, {link_ ? link_->fd : -1, POLLIN | POLLRDHUP, 0}};
        int timeout = -1;
        if (!link_) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(next_attempt - Clock::now());
            timeout = static_cast<int>(std::max<std::int64_t>(left.count(), 0) + 1);
        }
        if (poll(waits, 2, timeout) <= 0)
            continue;
        if (waits[0].revents & POLLIN) {
            std::uint64_t count;
            [[maybe_unused]] ssize_t n = read(wake_fd_, &count, sizeof count);
        }
        if (link_ && waits[1].revents != 0 && peer_closed(link_->fd))
            link_->peer_gone = true;
    }
}

}  // namespace lampcore
