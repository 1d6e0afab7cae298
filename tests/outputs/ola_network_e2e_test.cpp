// SPDX-License-Identifier: MIT
// The real funkelwerk_a through a real olad, over sACN or Art-Net on a
// network that loses datagrams, to a second olad that hands what it receives
// to a client (dmx_network.h): a held lamp never goes silent at the receiver
// for as long as sACN and Art-Net receivers wait before they drop a source,
// and once the lamps change, what arrives after the change is the new state.
#include <gtest/gtest.h>

#include <algorithm>

#include "child_process.h"
#include "dmx_network.h"
#include "olad_lab.h"

namespace funkelwerk_test {
namespace {

using namespace std::chrono_literals;
using TimePoint = std::chrono::steady_clock::time_point;

// How long sACN and Art-Net receivers wait for a frame before they take the
// source for lost.
constexpr auto receiver_timeout = 2500ms;

// The longest time without a frame at the receiver from..to.
std::chrono::milliseconds longest_silence(const std::vector<TimePoint>& arrivals, TimePoint from, TimePoint to)
{
    std::chrono::steady_clock::duration longest{};
    TimePoint last = from;
    for (TimePoint arrival : arrivals)
        if (arrival > from && arrival <= to) {
            longest = std::max(longest, arrival - last);
            last = arrival;
        }
    longest = std::max(longest, to - last);
    return std::chrono::duration_cast<std::chrono::milliseconds>(longest);
}

TEST(OlaOverANetwork, AHeldLampOutlastsBurstsOfLossAndTheLastStateComesLast)
{
    struct Case {
        const char* name;
        DmxCarrier sending;
        DmxCarrier receiving;
        std::uint16_t port;
        const char* group;  // the universe's sACN group; "" for broadcast
    };
    const Case cases[] = {
        {"sACN", DmxCarrier::sacn_output, DmxCarrier::sacn_input, 5568, "239.255.0.1"},
        {"Art-Net", DmxCarrier::artnet_output, DmxCarrier::artnet_input, 6454, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string skip = enter_private_network();
        if (!skip.empty())
            GTEST_SKIP() << skip;
        const DmxNetwork network;
        ASSERT_EQ(network.failure(), "");
        OladLab sender(
            {.universe = 1, .carrier = c.sending, .address = DmxNetwork::sender_address, .network = nullptr});
        if (!sender.skip_reason().empty())
            GTEST_SKIP() << sender.skip_reason();
        ASSERT_TRUE(sender.ready()) << sender.failure();
        OladLab receiver({.universe = 1,
                          .carrier = c.receiving,
                          .address = DmxNetwork::receiver_address,
                          .network = &network.receiver_side()});
        ASSERT_TRUE(receiver.ready()) << receiver.failure();
        // 20 % of the datagrams lost, two in a row each time: a source that
        // is repeated only once a second is silent for three seconds then.
        LossyRelay relay(network.relay_side(), c.port, c.group, two_in_every_ten);
        ASSERT_EQ(relay.failure(), "");
        std::unique_ptr<DmxWatcher> watcher;
        network.receiver_side().inside([&] { watcher = std::make_unique<DmxWatcher>(1); });
        ASSERT_TRUE(watcher->ok()) << receiver.daemon_output();

        Child program({FUNKELWERK_A, "--lamps", "ola:1"});
        // No intro; "3" lights lamp 3 and the program waits for the next key.
        program.send("600\nn\n3");
        const std::string lamp3 = dmx_frame(4, 1);
        ASSERT_TRUE(watcher->pump_until([&] {
            return !watcher->frames().empty() && watcher->frames().back() == lamp3;
        })) << ::testing::PrintToString(watcher->frames())
            << relay.taken() << " datagrams taken by the relay; " << sender.daemon_output() << receiver.daemon_output();
        // Held for three seconds: at least one burst of loss falls in it.
        const TimePoint hold_start = watcher->arrivals().back();
        const std::uint64_t dropped_before = relay.dropped();
        watcher->pump_until([] { return false; }, 3s);
        const TimePoint hold_end = std::chrono::steady_clock::now();
        EXPECT_GE(relay.dropped() - dropped_before, 2u) << "nothing lost in the hold: the test proves nothing";
        EXPECT_LT(longest_silence(watcher->arrivals(), hold_start, hold_end), receiver_timeout)
            << relay.dropped() << " of " << relay.taken() << " datagrams lost";

        // "5" lights lamp 5; held a second, then the input ends the program.
        const std::size_t before = watcher->frames().size();
        program.send("5");
        const std::string lamp5 = dmx_frame(16, 1);
        ASSERT_TRUE(watcher->pump_until([&] { return watcher->frames().back() == lamp5; }))
            << ::testing::PrintToString(watcher->frames());
        watcher->pump_until([] { return false; }, 1s);
        program.close_input();
        ASSERT_EQ(program.wait_exit(60s), 0) << program.err();
        EXPECT_EQ(program.err(), "");
        watcher->pump_until([] { return false; }, 200ms);
        // After the change: lamp 3 until lamp 5 came, and from then on lamp 5
        // only, whatever the network lost.
        const std::vector<std::string> after(watcher->frames().begin() + static_cast<long>(before),
                                             watcher->frames().end());
        const auto first5 = std::find(after.begin(), after.end(), lamp5);
        EXPECT_TRUE(std::all_of(after.begin(), first5, [&](const std::string& f) { return f == lamp3; }) &&
                    std::all_of(first5, after.end(), [&](const std::string& f) { return f == lamp5; }))
            << ::testing::PrintToString(after);
    }
}

}  // namespace
}  // namespace funkelwerk_test
