// Tests of the DMX output's connection handling against a loopback listener
// that stands in for olad: the start without a daemon, streaming in order,
// the notice while the daemon is gone, and the latest state when it is back.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "outputs/ola_output.h"

namespace lampcore {
namespace {

using namespace std::chrono_literals;

// A listening socket on 127.0.0.1 that takes one connection at a time and
// keeps what arrives on it.
class FakeDaemon {
public:
    FakeDaemon() { listen_on(0); }
    ~FakeDaemon()
    {
        drop();
        stop_listening();
    }

    std::uint16_t port() const { return port_; }

    void listen_on(std::uint16_t port)
    {
        listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int one = 1;
        setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listen_fd_, 4) != 0)
            throw std::runtime_error("no loopback listener");
        socklen_t length = sizeof address;
        getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }

    void stop_listening()
    {
        if (listen_fd_ >= 0)
            close(listen_fd_);
        listen_fd_ = -1;
    }

    // Waits for the output to connect.
    bool accept_within(std::chrono::milliseconds timeout)
    {
        pollfd p{listen_fd_, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(timeout.count())) != 1)
            return false;
        peer_fd_ = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        received_.clear();
        return peer_fd_ >= 0;
    }

    // Reads until the bytes appear in what arrived on this connection.
    bool receive_until(const std::string& bytes, std::chrono::milliseconds timeout)
    {
        auto found = [&] { return received_.find(bytes) != std::string::npos; };
        receive(timeout, found);
        return found();
    }

    // Reads until the output closes the connection.
    bool receive_to_end(std::chrono::milliseconds timeout)
    {
        return receive(timeout, [] { return false; });
    }

    void drop()
    {
        if (peer_fd_ >= 0)
            close(peer_fd_);
        peer_fd_ = -1;
    }

    const std::string& received() const { return received_; }

private:
    // Reads until done() or the end of the connection (true), or the time is up.
    template <typename Done>
    bool receive(std::chrono::milliseconds timeout, Done done)
    {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (!done()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            pollfd p{peer_fd_, POLLIN, 0};
            if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) != 1)
                return false;
            char buffer[4096];
            const ssize_t n = read(peer_fd_, buffer, sizeof buffer);
            if (n <= 0)
                return n == 0;
            received_.append(buffer, static_cast<std::size_t>(n));
        }
        return true;
    }

    int listen_fd_ = -1;
    int peer_fd_ = -1;
    std::uint16_t port_ = 0;
    std::string received_;
};

// The eight DMX values of a lamp byte as they travel in a frame that starts
// at channel 1 and has first_channel - 1 dark channels before the lamps.
std::string dmx_values(std::uint8_t byte, unsigned first_channel)
{
    std::string values(first_channel - 1, '\0');
    for (int bit = 0; bit < 8; ++bit)
        values += ((byte >> bit) & 1) ? '\xff' : '\0';
    return values;
}

// Polls a condition until it holds or the time is up.
template <typename Condition>
bool eventually(Condition condition, std::chrono::milliseconds timeout = 10s)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

TEST(OlaOutput, NoDaemonStopsTheStartWithTheFix)
{
    std::uint16_t unused_port;
    {
        FakeDaemon probe;
        unused_port = probe.port();
    }
    try {
        OlaOutput out(OlaSettings{DmxAddress{4, 1}, unused_port, 1000ms});
        FAIL() << "connected";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "kein OLA-Dienst auf 127.0.0.1:" + std::to_string(unused_port) +
                                             " (Connection refused): olad starten (sudo service olad start) und "
                                             "das Universum 4 einem DMX-Ausgang zuordnen (ola_patch)");
    }
}

TEST(OlaOutput, StreamsEveryWriteInOrderAndSendsTheRestAtTheEnd)
{
    FakeDaemon daemon;
    {
        OlaOutput out(OlaSettings{DmxAddress{1, 1}, daemon.port(), 1000ms});
        ASSERT_TRUE(daemon.accept_within(10s));
        EXPECT_EQ(out.notice(), "");
        for (int byte = 1; byte <= 200; ++byte)
            out.write(static_cast<std::uint8_t>(byte), {});
    }
    ASSERT_TRUE(daemon.receive_to_end(10s));
    std::size_t at = 0;
    for (int byte = 1; byte <= 200; ++byte) {
        at = daemon.received().find(dmx_values(static_cast<std::uint8_t>(byte), 1), at);
        ASSERT_NE(at, std::string::npos) << "frame " << byte << " missing or out of order";
    }
    EXPECT_NE(daemon.received().find("StreamDmxData"), std::string::npos);
}

TEST(OlaOutput, LostDaemonGivesANoticeAndTheLatestStateWhenBack)
{
    FakeDaemon daemon;
    OlaOutput out(OlaSettings{DmxAddress{1, 3}, daemon.port(), 50ms});
    ASSERT_TRUE(daemon.accept_within(10s));
    out.write(0x05, {});
    ASSERT_TRUE(daemon.receive_until(dmx_values(0x05, 3), 10s));

    const std::uint16_t port = daemon.port();
    daemon.drop();
    daemon.stop_listening();
    ASSERT_TRUE(eventually([&] { return !out.notice().empty(); }));
    EXPECT_EQ(out.notice(), "OLA unterbrochen: olad nicht erreichbar (Universum 1)");
    out.write(0xF0, {});  // while down: only the latest state counts
    out.write(0x81, {});
    EXPECT_EQ(out.notice(), "OLA unterbrochen: olad nicht erreichbar (Universum 1)");

    daemon.listen_on(port);
    ASSERT_TRUE(daemon.accept_within(10s));
    ASSERT_TRUE(daemon.receive_until(dmx_values(0x81, 3), 10s));
    EXPECT_EQ(daemon.received().find(dmx_values(0xF0, 3)), std::string::npos);
    EXPECT_TRUE(eventually([&] { return out.notice().empty(); }));
    out.write(0x42, {});
    EXPECT_TRUE(daemon.receive_until(dmx_values(0x42, 3), 10s));
}

}  // namespace
}  // namespace lampcore
