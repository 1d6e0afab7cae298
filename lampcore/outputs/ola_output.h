// The lamps as DMX channels through the local OLA daemon (olad): lamp n is
// channel CHANNEL + n - 1 of the universe, 255 when lit, 0 when dark.  A
// sender thread streams the writes, so a slow or lost daemon never holds up
// the patterns; while olad is gone it tries again once per retry interval
// and sends the latest lamp state as soon as it is back.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "machine/lamp_output.h"
#include "outputs/dmx_address.h"
#include "outputs/lamp_kind.h"

namespace lampcore {

// The RPC port olad listens on.
inline constexpr std::uint16_t ola_default_port = 9010;

struct OlaSettings {
    DmxAddress address;
    std::uint16_t port = ola_default_port;  // on 127.0.0.1
    std::chrono::milliseconds retry{1000};   // between two connection attempts
};

class OlaOutput final : public LampOutput {
public:
    // Connects to olad; throws std::runtime_error with a German message that
    // says how to start it when no daemon answers.
    explicit OlaOutput(const DmxAddress& address);
    explicit OlaOutput(const OlaSettings& settings);
    // Sends what is still queued (a send waits one second at the most), then
    // closes the connection.
    ~OlaOutput() override;
    OlaOutput(const OlaOutput&) = delete;
    OlaOutput& operator=(const OlaOutput&) = delete;

    // Queues the byte for the sender thread; never waits for olad.
    void write(std::uint8_t byte, const LampTime& when) override;
    // Empty while connected; otherwise says that the output is down.
    std::string notice() const override;

    struct Link;

private:
    void run();
    void reconnect();

    OlaSettings settings_;
    int wake_fd_ = -1;  // eventfd: a write or the end is waiting
    std::unique_ptr<Link> link_;  // owned by the sender thread once it runs
    std::atomic<bool> up_{false};

    std::mutex mutex_;  // guards the members below
    std::deque<std::uint8_t> queue_;
    std::uint8_t latest_ = 0;
    bool has_latest_ = false;
    bool stopping_ = false;

    std::thread sender_;
};

// The opener of --lamps ola[:UNIVERSE[:CHANNEL]].
std::unique_ptr<LampOutput> open_ola_output(const std::string& argument, const LampContext& context);

}  // namespace lampcore
