// SPDX-License-Identifier: MIT
// The lamps as DMX channels through the local OLA daemon (olad): lamp n is
// channel CHANNEL + n - 1 of the universe, the set level when lit, 0 when
// dark.  A sender thread sends the latest lamp state, so a slow or lost
// daemon never holds up the patterns: at most fps frames a second (writes
// that come faster are dropped, never the last one), and the state again
// repeat times a second while nothing changes (DmxSchedule).  It asks olad
// once per recheck interval whether the universe has an output.  While
// olad is gone it tries again once per retry interval and sends the latest
// state as soon as it is back.  The connection itself is ola_link.h.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "machine/lamp_output.h"
#include "machine/unique_fd.h"
#include "outputs/dmx_address.h"
#include "outputs/lamp_kind.h"
#include "outputs/sender_clock.h"

namespace lampcore {

// The RPC port olad listens on.
inline constexpr std::uint16_t ola_default_port = 9010;

struct OlaLink;

struct OlaSettings {
    DmxAddress address;
    std::uint16_t port = ola_default_port;     // on 127.0.0.1
    std::chrono::milliseconds retry{1000};     // between two connection attempts
    std::chrono::milliseconds recheck{1000};   // between two questions about the universe
    unsigned fps = dmx_default_fps;            // at most this many frames a second
    unsigned repeat = dmx_default_repeat;      // an unchanged state this many times a second
    unsigned level = 255;                      // the value of a lit lamp
    unsigned priority = dmx_default_priority;  // of this source, 0 to 200
    unsigned slots = 0;                        // of a frame; 0: up to the last lamp's channel
};

class OlaOutput final : public LampOutput {
public:
    // Connects to olad and asks whether the universe has an output; throws
    // std::runtime_error with a German message that says how to start it
    // when no daemon answers.  The sender thread keeps its time on the
    // clock, and waits on it.
    explicit OlaOutput(const OlaSettings& settings, SenderClock& clock = steady_sender_clock());
    // Sends the latest state if it has not gone out yet (a send waits one
    // second at the most), then closes the connection.
    ~OlaOutput() override;
    OlaOutput(const OlaOutput&) = delete;
    OlaOutput& operator=(const OlaOutput&) = delete;

    // Hands the byte to the sender thread; never waits for olad.
    void write(std::uint8_t byte, const LampTime& when) override;
    // Empty while the lamps reach a patched universe; otherwise says that
    // olad is gone or that the universe sends nowhere.
    std::string notice() const override;
    // The notice, and whether olad was lost during the run and came back.
    std::string end_notice() const override;

private:
    void run();
    void reconnect();
    void send_latest();
    void lost();
    void came_back();

    OlaSettings settings_;
    SenderClock& clock_;
    UniqueFd wake_fd_;               // eventfd: a write or the end is waiting
    std::unique_ptr<OlaLink> link_;  // owned by the sender thread once it runs
    std::atomic<bool> up_{false};
    std::atomic<bool> patched_{true};       // the universe has an output port
    std::atomic<unsigned> losses_{0};       // times the connection was lost
    std::atomic<std::int64_t> down_ns_{0};  // the time without a connection before the last one
    SenderClock::TimePoint down_since_{};   // the sender thread's

    std::mutex mutex_;  // guards the members below
    std::uint8_t latest_ = 0;
    bool has_latest_ = false;
    bool unsent_ = false;  // latest_ has not gone out since it changed
    bool stopping_ = false;

    std::thread sender_;
};

// The opener of --lamps ola[:UNIVERSE[:CHANNEL]][:NAME=N]... (dmx_address.h).
std::unique_ptr<LampOutput> open_ola_output(const std::string& argument, const LampContext& context);

}  // namespace lampcore
