// SPDX-License-Identifier: MIT
// Tests of the DMX output against a loopback listener that speaks enough of
// olad's RPC protocol to read the streamed frames and answer a request (it
// knows no universe, so every request fails): the start without a daemon,
// the rate limit that keeps the latest state, the keep-alive of a held
// state, the level of a lit lamp, the wait for the daemon at the end, the
// notice while it is gone and the latest state when it is back.  Rates and
// retries are checked on a clock that the test steps (SteppedClock).
#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <google/protobuf/wire_format_lite.h>
#include <mutex>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <regex>
#include <stdexcept>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "eventually.h"
#include "machine/unique_fd.h"

#include "outputs/ola_output.h"

using funkelwerk_test::eventually;

namespace lampcore {
namespace {

using namespace std::chrono_literals;
using google::protobuf::internal::WireFormatLite;

// The RpcMessage types of the protocol that matter here.
constexpr std::uint32_t rpc_request = 1;
constexpr std::uint32_t rpc_response_failed = 4;
constexpr std::uint32_t rpc_stream_request = 10;

// One message: a header word (version in the top four bits, length below)
// and an RpcMessage {type = 1, id = 2, name = 3, buffer = 4}.
struct RpcMessage {
    std::uint32_t version = 0;
    std::uint32_t type = 0;
    std::uint32_t id = 0;
    std::string name;
    std::string buffer;
};

// Takes the first whole message off the bytes, if there is one.
bool take_message(std::string& bytes, RpcMessage& message)
{
    std::uint32_t header;
    if (bytes.size() < sizeof header)
        return false;
    std::memcpy(&header, bytes.data(), sizeof header);
    const std::uint32_t size = header & 0x0fffffff;
    if (bytes.size() < sizeof header + size)
        return false;
    message = RpcMessage{};
    message.version = header >> 28;
    google::protobuf::io::CodedInputStream in(reinterpret_cast<const std::uint8_t*>(bytes.data()) + sizeof header,
                                              static_cast<int>(size));
    for (std::uint32_t tag; (tag = in.ReadTag()) != 0;) {
        std::uint32_t length = 0;
        switch (WireFormatLite::GetTagFieldNumber(tag)) {
        case 1: in.ReadVarint32(&message.type); break;
        case 2: in.ReadVarint32(&message.id); break;
        case 3: in.ReadVarint32(&length), in.ReadString(&message.name, static_cast<int>(length)); break;
        case 4: in.ReadVarint32(&length), in.ReadString(&message.buffer, static_cast<int>(length)); break;
        default: WireFormatLite::SkipField(&in, tag);
        }
    }
    bytes.erase(0, sizeof header + size);
    return true;
}

// A streamed frame: DmxData {universe = 1, data = 2, priority = 3}.
struct Frame {
    std::uint32_t universe = 0;
    std::string data;
    std::uint32_t priority = 100;  // OLA's default
    bool operator==(const Frame&) const = default;
};

Frame read_frame(const std::string& buffer)
{
    Frame frame;
    google::protobuf::io::CodedInputStream in(reinterpret_cast<const std::uint8_t*>(buffer.data()),
                                              static_cast<int>(buffer.size()));
    for (std::uint32_t tag; (tag = in.ReadTag()) != 0;) {
        std::uint32_t length = 0;
        if (WireFormatLite::GetTagFieldNumber(tag) == 1)
            in.ReadVarint32(&frame.universe);
        else if (WireFormatLite::GetTagFieldNumber(tag) == 3)
            in.ReadVarint32(&frame.priority);
        else if (WireFormatLite::GetTagFieldNumber(tag) == 2)
            in.ReadVarint32(&length), in.ReadString(&frame.data, static_cast<int>(length));
        else
            WireFormatLite::SkipField(&in, tag);
    }
    return frame;
}

// The answer "request failed" to a request: enough to end the wait for it.
std::string failed_answer(const RpcMessage& request)
{
    std::string body;
    {
        google::protobuf::io::StringOutputStream stream(&body);
        google::protobuf::io::CodedOutputStream out(&stream);
        out.WriteTag(WireFormatLite::MakeTag(1, WireFormatLite::WIRETYPE_VARINT));
        out.WriteVarint32(rpc_response_failed);
        out.WriteTag(WireFormatLite::MakeTag(2, WireFormatLite::WIRETYPE_VARINT));
        out.WriteVarint32(request.id);
    }
    const std::uint32_t header = (request.version << 28) | static_cast<std::uint32_t>(body.size());
    return std::string(reinterpret_cast<const char*>(&header), sizeof header) + body;
}

// A listening socket on 127.0.0.1 that takes one connection at a time,
// reads the frames streamed on it and answers every request.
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
        bytes_.clear();
        frames_.clear();
        arrivals_.clear();
        return peer_fd_ >= 0;
    }

    // Serves the connection until the frame has arrived.
    bool serve_until_frame(const Frame& frame, std::chrono::milliseconds timeout)
    {
        auto arrived = [&] { return std::find(frames_.begin(), frames_.end(), frame) != frames_.end(); };
        serve(timeout, arrived);
        return arrived();
    }

    // Serves the connection until the output closes it.
    bool serve_to_end(std::chrono::milliseconds timeout)
    {
        return serve(timeout, [] { return false; });
    }

    // Takes what the output has sent so far, waiting for nothing.
    void take_what_waits()
    {
        serve(std::chrono::milliseconds(0), [] { return false; });
    }

    // Serves the connection until that many requests have come.
    bool serve_until_requests(std::size_t count, std::chrono::milliseconds timeout)
    {
        serve(timeout, [&] { return requests_.size() >= count; });
        return requests_.size() >= count;
    }

    // Requests from now on wait for their answers until answer_held().
    void hold_answers() { answering_ = false; }
    void answer_held()
    {
        answering_ = true;
        for (const RpcMessage& message : held_)
            answer(message);
        held_.clear();
    }

    // True when a connection waits to be accepted.
    bool connection_waits() const
    {
        pollfd p{listen_fd_, POLLIN, 0};
        return poll(&p, 1, 0) == 1;
    }

    void drop()
    {
        if (peer_fd_ >= 0)
            close(peer_fd_);
        peer_fd_ = -1;
    }

    // Serves the connection until the condition on the frames holds.
    template <typename Condition>
    bool serve_until(Condition condition, std::chrono::milliseconds timeout)
    {
        serve(timeout, [&] { return condition(frames_); });
        return condition(frames_);
    }

    // Serves the connection until a request of that name was answered.
    bool serve_until_request(const std::string& name, std::chrono::milliseconds timeout)
    {
        auto asked = [&] { return std::find(requests_.begin(), requests_.end(), name) != requests_.end(); };
        serve(timeout, asked);
        return asked();
    }

    const std::vector<Frame>& frames() const { return frames_; }
    // When each frame arrived.
    const std::vector<std::chrono::steady_clock::time_point>& arrivals() const { return arrivals_; }
    const std::vector<std::string>& requests() const { return requests_; }

private:
    // Reads, takes every whole message and answers requests until done() or
    // the end of the connection (true), or the time is up.
    template <typename Done>
    bool serve(std::chrono::milliseconds timeout, Done done)
    {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (!done()) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            pollfd p{peer_fd_, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0))) != 1)
                return false;
            char buffer[4096];
            const ssize_t n = read(peer_fd_, buffer, sizeof buffer);
            if (n <= 0)
                return n == 0;
            bytes_.append(buffer, static_cast<std::size_t>(n));
            for (RpcMessage message; take_message(bytes_, message);) {
                if (message.type == rpc_stream_request && message.name == "StreamDmxData") {
                    frames_.push_back(read_frame(message.buffer));
                    arrivals_.push_back(std::chrono::steady_clock::now());
                }
                if (message.type == rpc_request) {
                    requests_.push_back(message.name);
                    if (!answering_)
                        held_.push_back(message);
                    else if (!answer(message))
                        return false;
                }
            }
        }
        return true;
    }

    bool answer(const RpcMessage& request)
    {
        const std::string answer = failed_answer(request);
        return write(peer_fd_, answer.data(), answer.size()) == static_cast<ssize_t>(answer.size());
    }

    int listen_fd_ = -1;
    int peer_fd_ = -1;
    bool answering_ = true;
    std::vector<RpcMessage> held_;
    std::uint16_t port_ = 0;
    std::string bytes_;
    std::vector<Frame> frames_;
    std::vector<std::chrono::steady_clock::time_point> arrivals_;
    std::vector<std::string> requests_;
};

// A clock that stands still until the test steps it.  The sender's waits
// end when one of their descriptors is ready or a step reaches their time.
class SteppedClock final : public SenderClock {
public:
    SteppedClock() : step_fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

    TimePoint now() override
    {
        std::lock_guard lock(mutex_);
        return now_;
    }

    int wait(pollfd* fds, nfds_t count, TimePoint until) override
    {
        std::vector<pollfd> all(fds, fds + count);
        all.push_back({step_fd_.get(), POLLIN, 0});
        for (;;) {
            {
                std::lock_guard lock(mutex_);
                if (now_ >= until)
                    return 0;
                waiting_ = Wait{all, until};
            }
            const int ready = poll(all.data(), all.size(), -1);
            {
                std::lock_guard lock(mutex_);
                waiting_.reset();
            }
            if (ready < 0)
                return ready;
            if (all.back().revents != 0) {
                std::uint64_t steps;
                [[maybe_unused]] ssize_t n = read(step_fd_.get(), &steps, sizeof steps);
            }
            int theirs = 0;
            for (nfds_t i = 0; i < count; ++i) {
                fds[i].revents = all[i].revents;
                theirs += all[i].revents != 0;
            }
            if (theirs > 0)
                return theirs;
        }
    }

    void advance(std::chrono::nanoseconds step)
    {
        {
            std::lock_guard lock(mutex_);
            now_ += std::chrono::duration_cast<Duration>(step);
        }
        const std::uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(step_fd_.get(), &one, sizeof one);
    }

    // Waits until the sender waits for what has not happened yet: its time
    // has not come, and none of its descriptors and no step is ready.
    bool settle()
    {
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < end) {
            {
                std::lock_guard lock(mutex_);
                if (waiting_ && now_ < waiting_->until) {
                    std::vector<pollfd> watched = waiting_->fds;
                    if (poll(watched.data(), watched.size(), 0) == 0)
                        return true;
                }
            }
            std::this_thread::sleep_for(100us);
        }
        return false;
    }

    // The time the sender sleeps until when it waits for the time alone.
    std::optional<TimePoint> sleeping_until()
    {
        std::lock_guard lock(mutex_);
        if (waiting_ && waiting_->fds.size() == 1)
            return waiting_->until;
        return std::nullopt;
    }

private:
    using Duration = TimePoint::duration;
    struct Wait {
        std::vector<pollfd> fds;  // the sender's and the step's
        TimePoint until;
    };

    std::mutex mutex_;
    TimePoint now_{std::chrono::hours(1)};
    std::optional<Wait> waiting_;
    UniqueFd step_fd_;
};

// The frame of a lamp byte: first_channel - 1 dark channels, then the lamps.
Frame frame_of(std::uint32_t universe, std::uint8_t byte, unsigned first_channel, unsigned char lit = 255)
{
    Frame frame{universe, std::string(first_channel - 1, '\0')};
    for (int bit = 0; bit < 8; ++bit)
        frame.data += ((byte >> bit) & 1) ? static_cast<char>(lit) : '\0';
    return frame;
}

// The frames with repeats of the frame before taken out.
std::vector<Frame> changes_of(const std::vector<Frame>& frames)
{
    std::vector<Frame> changes;
    for (const Frame& frame : frames)
        if (changes.empty() || !(changes.back() == frame))
            changes.push_back(frame);
    return changes;
}

OlaSettings settings_for(std::uint32_t universe, unsigned channel, std::uint16_t port,
                         std::chrono::milliseconds retry = 1000ms)
{
    OlaSettings settings;
    settings.address = DmxAddress{universe, channel};
    settings.port = port;
    settings.retry = retry;
    settings.recheck = 1h;  // the questions about the universe stay out of the way
    return settings;
}

// Starts the output while the daemon takes the connection and answers the
// question about the universe.
std::unique_ptr<OlaOutput> open_output(FakeDaemon& daemon, const OlaSettings& settings,
                                       SenderClock& clock = steady_sender_clock())
{
    std::unique_ptr<OlaOutput> out;
    std::thread opening([&] { out = std::make_unique<OlaOutput>(settings, clock); });
    EXPECT_TRUE(daemon.accept_within(10s));
    EXPECT_TRUE(daemon.serve_until_request("GetUniverseInfo", 10s));
    opening.join();
    return out;
}

// Ends the output while the daemon serves, as the end waits for its answer.
void end_while_serving(std::unique_ptr<OlaOutput>& out, FakeDaemon& daemon)
{
    std::thread ending([&] { out.reset(); });
    EXPECT_TRUE(daemon.serve_to_end(10s));
    ending.join();
}

// The same on a stepped clock: a last change that waits for its frame time
// at the end gets that time from the clock.
void end_while_serving(std::unique_ptr<OlaOutput>& out, FakeDaemon& daemon, SteppedClock& clock)
{
    std::atomic<bool> ended{false};
    std::thread ending([&] {
        out.reset();
        ended = true;
    });
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (!ended && std::chrono::steady_clock::now() < end) {
        if (const auto until = clock.sleeping_until())
            clock.advance(*until - clock.now());
        daemon.serve_until([](const std::vector<Frame>&) { return false; }, 5ms);
    }
    ending.join();
    EXPECT_TRUE(daemon.serve_to_end(10s));
}

TEST(OlaOutput, NoDaemonStopsTheStartWithTheFix)
{
    std::uint16_t unused_port;
    {
        FakeDaemon probe;
        unused_port = probe.port();
    }
    try {
        OlaOutput out(settings_for(4, 1, unused_port));
        FAIL() << "connected";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "kein OLA-Dienst auf 127.0.0.1:" + std::to_string(unused_port) +
                                             " (Connection refused): olad starten (sudo service olad start) und "
                                             "das Universum 4 einem DMX-Ausgang zuordnen (ola_patch)");
    }
}

// The manual page: at most 40 frames a second unless given, the states
// between two frames left out, never the latest.  One write a millisecond
// for 300 ms, each step of the clock waited out by the sender.
TEST(OlaOutput, FastWritesAreThinnedToTheRateAndTheLastStateArrives)
{
    FakeDaemon daemon;
    SteppedClock clock;
    auto out = open_output(daemon, settings_for(7, 1, daemon.port()), clock);
    // The start asked whether the universe has an output; this daemon knows
    // no universe.
    EXPECT_EQ(out->notice(), "Universum 7 hat keinen Ausgang");
    const auto start = clock.now();
    for (int byte = 1; byte <= 300; ++byte) {
        out->write(static_cast<std::uint8_t>(byte), {});
        ASSERT_TRUE(clock.settle());
        clock.advance(1ms);
        ASSERT_TRUE(clock.settle());
    }
    // The first state at once, then every 25 ms the latest one: the byte
    // written at 24 ms goes out at 25 ms, and so on.
    std::vector<Frame> expected{frame_of(7, 1, 1)};
    for (int ms = 25; ms <= 300; ms += 25)
        expected.push_back(frame_of(7, static_cast<std::uint8_t>(ms % 256), 1));
    daemon.serve_until([&](const std::vector<Frame>& frames) { return frames.size() >= expected.size(); }, 10s);
    EXPECT_EQ(daemon.frames(), expected);
    // A change just after a frame, then the end: it goes out, but not
    // before its frame time.
    out->write(0x2D, {});
    end_while_serving(out, daemon, clock);
    expected.push_back(frame_of(7, 0x2D, 1));
    EXPECT_EQ(daemon.frames(), expected);
    EXPECT_EQ(clock.now() - start, 325ms);
    // The end asks for an answer, which comes only after every frame before
    // it; the start asked about the universe.
    EXPECT_EQ(daemon.requests(), (std::vector<std::string>{"GetUniverseInfo", "GetDmx"}));
}

// The manual page: a held state goes out again four times a second unless
// given, and a given rate is kept.
TEST(OlaOutput, AHeldStateIsSentAgainFourTimesASecond)
{
    struct Case {
        const char* spec;  // after "ola:"
        std::chrono::milliseconds apart;
    };
    // With fps below 4 the repeats come as often as frames may.
    constexpr Case cases[] = {{"2", 250ms}, {"2:repeat=10", 100ms}, {"2:fps=2", 500ms}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spec);
        FakeDaemon daemon;
        SteppedClock clock;
        const DmxSpec spec = parse_dmx_spec(c.spec);
        OlaSettings settings = settings_for(2, 1, daemon.port());
        settings.fps = spec.fps;
        settings.repeat = spec.repeat;
        auto out = open_output(daemon, settings, clock);
        const auto frames_reach = [&](std::size_t count) {
            return daemon.serve_until([&](const std::vector<Frame>& frames) { return frames.size() >= count; }, 10s);
        };
        out->write(0x24, {});
        ASSERT_TRUE(clock.settle());
        ASSERT_TRUE(frames_reach(1));
        // Eight repeats, each when its time comes and not a moment before.
        for (std::size_t repeat = 1; repeat <= 8; ++repeat) {
            clock.advance(c.apart - 1ms);
            ASSERT_TRUE(clock.settle());
            daemon.take_what_waits();
            EXPECT_EQ(daemon.frames().size(), repeat) << "a repeat came early";
            clock.advance(1ms);
            ASSERT_TRUE(clock.settle());
            ASSERT_TRUE(frames_reach(repeat + 1)) << "a repeat did not come";
            ASSERT_EQ(daemon.frames().size(), repeat + 1);
        }
        for (const Frame& frame : daemon.frames())
            EXPECT_EQ(frame, frame_of(2, 0x24, 1));
        end_while_serving(out, daemon, clock);
    }
}

// What a frame carries besides the lamps: the source's priority, and a
// whole universe of slots when asked for.
TEST(OlaOutput, FramesCarryThePriorityAndTheSlotsAskedFor)
{
    struct Case {
        unsigned priority;
        unsigned slots;
        std::size_t length;
    };
    constexpr Case cases[] = {{100, 0, 12}, {0, 0, 12}, {200, 512, 512}, {150, 12, 12}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "priority " << c.priority << ", slots " << c.slots);
        FakeDaemon daemon;
        OlaSettings settings = settings_for(3, 5, daemon.port());
        settings.priority = c.priority;
        settings.slots = c.slots;
        auto out = open_output(daemon, settings);
        out->write(0x0F, {});
        end_while_serving(out, daemon);
        ASSERT_FALSE(daemon.frames().empty());
        const Frame& frame = daemon.frames().back();
        EXPECT_EQ(frame.priority, c.priority);
        ASSERT_EQ(frame.data.size(), c.length);
        EXPECT_EQ(frame.data.substr(0, 12), frame_of(3, 0x0F, 5).data);
        EXPECT_EQ(frame.data.find_first_not_of('\0', 8), std::string::npos) << "channels past the lamps are 0";
    }
}

TEST(OlaOutput, LitLampsTakeTheLevel)
{
    FakeDaemon daemon;
    OlaSettings settings = settings_for(1, 10, daemon.port());
    settings.level = 100;
    auto out = open_output(daemon, settings);
    out->write(0x81, {});
    end_while_serving(out, daemon);
    ASSERT_FALSE(daemon.frames().empty());
    EXPECT_EQ(daemon.frames().back(), frame_of(1, 0x81, 10, 100));
    EXPECT_EQ(daemon.frames().back().data.substr(9), std::string("d\0\0\0\0\0\0d", 8));
}

TEST(OlaOutput, LostDaemonGivesANoticeAndTheLatestStateWhenBack)
{
    FakeDaemon daemon;
    SteppedClock clock;
    auto out = open_output(daemon, settings_for(1, 3, daemon.port()), clock);
    out->write(0x05, {});
    ASSERT_TRUE(daemon.serve_until_frame(frame_of(1, 0x05, 3), 10s));

    const std::uint16_t port = daemon.port();
    daemon.drop();
    daemon.stop_listening();
    ASSERT_TRUE(eventually([&] { return out->notice().rfind("OLA unterbrochen", 0) == 0; })) << out->notice();
    EXPECT_EQ(out->notice(), "OLA unterbrochen: olad nicht erreichbar (Universum 1)");
    out->write(0xF0, {});  // while down: only the latest state counts
    out->write(0x81, {});
    EXPECT_EQ(out->notice(), "OLA unterbrochen: olad nicht erreichbar (Universum 1)");

    // Back after a second and a half: the second try after the loss finds
    // it.
    daemon.listen_on(port);
    ASSERT_TRUE(clock.settle());
    clock.advance(1500ms);
    ASSERT_TRUE(daemon.accept_within(10s));
    ASSERT_TRUE(daemon.serve_until_frame(frame_of(1, 0x81, 3), 10s));
    // Back: the notice is only that this daemon knows no universe.
    EXPECT_TRUE(eventually([&] { return out->notice() == "Universum 1 hat keinen Ausgang"; })) << out->notice();
    out->write(0x42, {});
    // The end tells that olad was lost and came back, beside the notice, with
    // the time without DMX in tenths of a second.
    EXPECT_EQ(out->end_notice(), "Universum 1 hat keinen Ausgang; olad war 1-mal nicht erreichbar und kam wieder "
                                 "(Universum 1, zusammen 1,5 s ohne DMX)");
    end_while_serving(out, daemon, clock);
    EXPECT_EQ(changes_of(daemon.frames()), (std::vector<Frame>{frame_of(1, 0x81, 3), frame_of(1, 0x42, 3)}));
}

TEST(OlaOutput, AnUnbrokenRunEndsWithTheNoticeAlone)
{
    FakeDaemon daemon;
    auto out = open_output(daemon, settings_for(6, 1, daemon.port()));
    out->write(0x01, {});
    ASSERT_TRUE(daemon.serve_until_frame(frame_of(6, 0x01, 1), 10s));
    EXPECT_EQ(out->end_notice(), "Universum 6 hat keinen Ausgang");
    end_while_serving(out, daemon);
}

}  // namespace
}  // namespace lampcore

namespace lampcore {
namespace {

// The manual page: while olad is gone the program tries again once a second
// and sends the latest state as soon as it is back.
TEST(OlaOutput, AGoneDaemonIsTriedAgainOnceASecond)
{
    FakeDaemon daemon;
    SteppedClock clock;
    OlaSettings settings = settings_for(1, 1, daemon.port());
    settings.retry = OlaSettings{}.retry;
    auto out = open_output(daemon, settings, clock);
    out->write(0x03, {});
    ASSERT_TRUE(daemon.serve_until_frame(frame_of(1, 0x03, 1), 10s));
    const std::uint16_t port = daemon.port();
    daemon.drop();
    daemon.stop_listening();
    // The loss is seen, and tried at once, in vain.
    ASSERT_TRUE(eventually([&] { return out->notice().rfind("OLA unterbrochen", 0) == 0; })) << out->notice();
    ASSERT_TRUE(clock.settle());
    daemon.listen_on(port);
    for (int second = 1; second <= 2; ++second) {
        SCOPED_TRACE(testing::Message() << "try " << second);
        clock.advance(999ms);
        ASSERT_TRUE(clock.settle());
        EXPECT_FALSE(daemon.connection_waits()) << "tried again before the second was up";
        clock.advance(1ms);
        ASSERT_TRUE(daemon.accept_within(10s)) << "not tried again after a second";
        if (second == 1) {
            // Taken and dropped at once: gone again.
            daemon.drop();
            ASSERT_TRUE(clock.settle());
        }
    }
    // The state that was sent before the loss goes out again, without a
    // new write.
    EXPECT_TRUE(daemon.serve_until_frame(frame_of(1, 0x03, 1), 10s));
    end_while_serving(out, daemon, clock);
}

}  // namespace
}  // namespace lampcore

namespace lampcore {
namespace {

// The manual page: the program asks olad once a second whether the universe
// has an output; a question waits for its answer before the next one.
TEST(OlaOutput, TheUniverseIsAskedAboutOnceASecond)
{
    FakeDaemon daemon;
    SteppedClock clock;
    OlaSettings settings = settings_for(5, 1, daemon.port());
    settings.recheck = OlaSettings{}.recheck;
    auto out = open_output(daemon, settings, clock);
    const std::vector<std::string> at_start = daemon.requests();
    ASSERT_EQ(at_start, std::vector<std::string>{"GetUniverseInfo"});
    for (std::size_t second = 1; second <= 2; ++second) {
        SCOPED_TRACE(testing::Message() << "second " << second);
        ASSERT_TRUE(clock.settle());
        clock.advance(999ms);
        ASSERT_TRUE(clock.settle());
        daemon.take_what_waits();
        EXPECT_EQ(daemon.requests().size(), second) << "asked before the second was up";
        clock.advance(1ms);
        ASSERT_TRUE(clock.settle());
        // Taken, and answered.
        ASSERT_TRUE(daemon.serve_until_requests(second + 1, 10s)) << "not asked after a second";
        ASSERT_EQ(daemon.requests().size(), second + 1);
        EXPECT_EQ(daemon.requests().back(), "GetUniverseInfo");
    }
    // The next one, left unanswered for six seconds, is not asked again,
    // not even when a lamp write wakes the sender.
    daemon.hold_answers();
    ASSERT_TRUE(clock.settle());
    clock.advance(1s);
    ASSERT_TRUE(clock.settle());
    ASSERT_TRUE(daemon.serve_until_requests(4, 10s));
    clock.advance(5s);
    out->write(0x01, {});
    ASSERT_TRUE(clock.settle());
    daemon.take_what_waits();
    EXPECT_EQ(daemon.requests().size(), 4u) << ::testing::PrintToString(daemon.requests());
    EXPECT_EQ(out->notice(), "Universum 5 hat keinen Ausgang");
    daemon.answer_held();
    end_while_serving(out, daemon, clock);
}

}  // namespace
}  // namespace lampcore
