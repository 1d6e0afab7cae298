// SPDX-License-Identifier: MIT
// Tap tempo and nudge on a machine whose keys arrive at given times: the
// step lengths the lamps show, for steady taps, taps with jitter, a missed
// tap and a restart after a pause; nudges; and the tempo beside the lamps.
#include <gtest/gtest.h>

#include <deque>

#include "io/io.h"
#include "patterns/patterns.h"
#include "remote/remote_keyboard.h"
#include "show/playlist.h"
#include "show/show_keyboard.h"
#include "show/tap_tempo.h"
#include "sim/sim_machine.h"

namespace lampcore {
namespace {

using sim::LampWrite;

}  // namespace
namespace sim {
void PrintTo(const LampWrite& w, std::ostream* os) { *os << "{" << w.counts << ", " << int(w.byte) << "}"; }
}  // namespace sim
namespace {

// A clock that jumps to every deadline, from 0.
class JumpClock final : public Clock {
public:
    std::int64_t now = 0;
    std::int64_t now_ns() override { return now; }
    void sleep_until(std::int64_t deadline_ns) override { now = std::max(now, deadline_ns); }
};

constexpr std::int64_t ms = 1'000'000;

// Keys that arrive at given times of the clock; a wait for a key moves the
// clock to the key's time (or to the deadline).
class TimedKeyboard final : public Keyboard {
public:
    explicit TimedKeyboard(JumpClock& clock) : clock_(clock) {}
    struct Key {
        std::int64_t at_ms;
        KeyText key;
    };
    std::deque<Key> keys;

    KeyText poll_key() override
    {
        if (keys.empty() || keys.front().at_ms * ms > clock_.now)
            return {};
        return take();
    }
    KeyText read_key() override { return read_key_until(-1); }
    KeyText read_key_until(std::int64_t deadline_ns) override
    {
        if (keys.empty())
            throw InputEnded{};
        if (deadline_ns >= 0 && keys.front().at_ms * ms > deadline_ns) {
            clock_.now = std::max(clock_.now, deadline_ns);
            return {};
        }
        clock_.now = std::max(clock_.now, keys.front().at_ms * ms);
        return take();
    }
    bool pause(std::int64_t) override { return false; }

private:
    KeyText take()
    {
        KeyText k = keys.front().key;
        keys.pop_front();
        return k;
    }
    JumpClock& clock_;
};

ShowKeys keys_of(std::optional<KeyText> tap, std::optional<KeyText> faster, std::optional<KeyText> slower)
{
    ShowKeys k;
    k.tap = std::move(tap);
    k.faster = std::move(faster);
    k.slower = std::move(slower);
    return k;
}

// One count is a millisecond: step lengths in counts read as milliseconds.
class Tempo : public ::testing::Test {
protected:
    JumpClock clock;
    TimedKeyboard keyboard{clock};
    sim::LampRecorder lamps;
    sim::SimDisplay display;
    std::unique_ptr<ShowKeyboard> show;
    std::unique_ptr<RemoteKeyboard> remote_keyboard;

    void install(const ShowKeys& keys, RemoteQueue* remote = nullptr) { install(keys, keyboard, false, remote); }
    void install(const ShowKeys& keys, Keyboard& under, bool keys_follow_time, RemoteQueue* remote = nullptr)
    {
        show = std::make_unique<ShowKeyboard>(under, clock, keys);
        Machine m;
        m.keys_follow_time = keys_follow_time;
        m.keyboard = show.get();
        m.clock = show.get();
        if (remote) {
            // The remotes' keyboard on top, as the program puts it.
            RemoteKeyboardSettings settings;
            settings.show = show.get();
            remote_keyboard = std::make_unique<RemoteKeyboard>(*show, *show, *remote, settings);
            m.keyboard = remote_keyboard.get();
            m.clock = remote_keyboard.get();
        }
        m.display = &display;
        m.lamps = {&lamps};
        m.counts_per_second = 1000;
        sim::install(m);
        live_tempo = true;
        step_interval = 1000;
    }
};

// chase_up's writes with the given step starts (the last one the dark end).
std::vector<LampWrite> chase_up_at(const std::vector<long double>& starts)
{
    std::vector<LampWrite> w;
    for (std::size_t i = 0; i < starts.size(); ++i)
        w.push_back({starts[i], static_cast<std::uint8_t>(i < 8 ? 1 << i : 0)});
    return w;
}

TEST_F(Tempo, TapsSetTheStepLengthFromTheNextStepOn)
{
    const struct {
        const char* name;
        std::vector<std::int64_t> taps_ms;
        std::vector<long double> steps;  // the starts of the eight steps and the dark end, ms
    } cases[] = {
        // Two taps give the beat; it holds from the step after the second.
        {"steady", {100, 600, 1100, 1600}, {0, 1000, 1500, 2000, 2500, 3000, 3500, 4000, 4500}},
        // 520, 490, 502, then 500: the least-squares line through all taps.
        {"jitter of 20 ms", {100, 620, 1080, 1620, 2100}, {0, 1000, 1520, 2010, 2512, 3012, 3512, 4012, 4512}},
        // The tap at 1600 is missed: the one at 2100 is two beats on.
        {"a missed tap", {100, 600, 1100, 2100, 2600}, {0, 1000, 1500, 2000, 2500, 3000, 3500, 4000, 4500}},
        // After more than two seconds without a tap the taps start afresh.
        {"restart after a pause", {100, 600, 3100, 3400}, {0, 1000, 1500, 2000, 2500, 3000, 3500, 3800, 4100}},
        // One tap alone changes nothing.
        {"one tap", {500}, {0, 1000, 2000, 3000, 4000, 5000, 6000, 7000, 8000}},
    };
    for (const auto& c : cases) {
        lamps.writes.clear();
        clock.now = 0;
        install(keys_of(KeyText(" "), std::nullopt, std::nullopt));
        for (std::int64_t t : c.taps_ms)
            keyboard.keys.push_back({t, " "});
        keyboard.keys.push_back({static_cast<std::int64_t>(c.steps[7]) + 10, "x"});
        chase_up(step_interval);
        EXPECT_EQ(lamps.writes, chase_up_at(c.steps)) << c.name;
        // The taps are no key for the program: the pattern ended on "x".
        EXPECT_EQ(last_key, "x") << c.name;
        // Lamp writes land on the clock where the counts say.
        EXPECT_EQ(clock.now, static_cast<std::int64_t>(c.steps[8]) * ms) << c.name;
    }
}

TEST_F(Tempo, RemoteTapsCountWhenTheyArrivedAndRemoteKeysJoinTheQueue)
{
    RemoteQueue remote;
    install(keys_of(std::nullopt, std::nullopt, std::nullopt), &remote);
    // Taken at the end of the first step's wait, timed when they came.
    remote.push({RemoteInput::Kind::tap, {}, 0, 100 * ms});
    remote.push({RemoteInput::Kind::tap, {}, 0, 600 * ms});
    remote.push({RemoteInput::Kind::key, "x", 0, 700 * ms});
    keyboard.keys = {{100000, "y"}};
    chase_up(step_interval);
    EXPECT_EQ(lamps.writes, chase_up_at({0, 1000, 1500, 2000, 2500, 3000, 3500, 4000, 4500}));
    EXPECT_EQ(last_key, "x");
}

TEST_F(Tempo, RemoteTapAndNudgeKeysAreTheOptionsAsWhenTyped)
{
    // The tap key from a remote is timed when the program takes it, as a
    // typed one; the nudge key makes the step 5 % shorter.
    RemoteQueue remote;
    install(keys_of(KeyText(" "), KeyText("+"), KeyText("-")), &remote);
    remote.push({RemoteInput::Kind::key, " ", 0, 0});
    keyboard.keys = {{100000, "y"}};
    EXPECT_EQ(remote_keyboard->poll_key(), "");
    clock.now = 500 * ms;
    remote.push({RemoteInput::Kind::key, " ", 0, 0});
    EXPECT_EQ(remote_keyboard->poll_key(), "");
    EXPECT_EQ(step_interval, 500);
    remote.push({RemoteInput::Kind::key, "+", 0, 0});
    EXPECT_EQ(remote_keyboard->poll_key(), "");
    EXPECT_EQ(step_interval, 475);
}

TEST_F(Tempo, AWaitingStepReadsOnlyAFewKeysAheadAndTheRestWaitInTheKeyboard)
{
    install(keys_of(KeyText(" "), std::nullopt, std::nullopt));
    for (int i = 0; i < 1000; ++i)
        keyboard.keys.push_back({10, std::string(1, static_cast<char>('a' + i % 26))});
    keyboard.keys.push_back({10, " "});
    show->sleep_until(1000 * ms);
    EXPECT_GT(keyboard.keys.size(), 700u);
    // Nothing is lost and the order holds.
    std::string got;
    while (!keyboard.keys.empty() || got.size() < 1000)
        got += show->poll_key();
    std::string want;
    for (int i = 0; i < 1000; ++i)
        want += static_cast<char>('a' + i % 26);
    EXPECT_EQ(got, want);
}

TEST_F(Tempo, APlaylistIsNotReadAheadWhileStepsWait)
{
    PlaylistKeyboard playlist(read_playlist("1 100ms\n2 100ms\n"), clock);
    install(keys_of(KeyText(" "), KeyText("+"), KeyText("-")), playlist, true);
    EXPECT_EQ(show->poll_key(), "1");
    show->sleep_until(1000 * ms);
    // "2" was due during the wait; the entry after it is due 100 ms after
    // the program took "2", not 100 ms after "2" was due.
    EXPECT_EQ(show->poll_key(), "2");
    EXPECT_EQ(show->poll_key(), "");
    clock.now += 100 * ms;
    EXPECT_EQ(show->poll_key(), "1");
}

TEST_F(Tempo, TapFitTakesTheLastEightTaps)
{
    TapTempo t;
    // Eight taps 400 ms apart, then eight 600 ms apart (slower, not a missed
    // tap): the fit forgets the first ones.
    std::int64_t at = 0;
    std::optional<double> period;
    for (int i = 0; i < 8; ++i)
        period = t.tap(at += 400 * ms);
    EXPECT_DOUBLE_EQ(*period, 400.0 * ms);
    for (int i = 0; i < 7; ++i)
        period = t.tap(at += 600 * ms);
    EXPECT_GT(*period, 500.0 * ms);
    period = t.tap(at += 600 * ms);
    EXPECT_DOUBLE_EQ(*period, 600.0 * ms);
}

// The rules of the taps at their edges: a pause of more than two seconds
// restarts (exactly two does not), a restart forgets the old period, and a
// tap 1.75 periods or more after the one before counts the missed beat.
TEST_F(Tempo, TapRestartsAndMissedBeatsAtTheirEdges)
{
    // What the last tap gives: no period, exactly one, or one below or
    // above 500 ms (the fit through the beats the rule counted).
    enum class Gives { nothing, exactly, below_500, above_500 };
    const struct {
        const char* name;
        std::vector<std::int64_t> taps_ns;
        Gives gives;
        double period_ms;
    } cases[] = {
        {"exactly two seconds: four beats on", {0, 500 * ms, 2500 * ms}, Gives::exactly, 500},
        {"just over two seconds: a restart", {0, 500 * ms, 2500 * ms + 1}, Gives::nothing, 0},
        {"after a restart the new taps alone", {0, 500 * ms, 3000 * ms, 4000 * ms}, Gives::exactly, 1000},
        {"1.74 periods on: a slower tempo", {0, 500 * ms, 1370 * ms}, Gives::above_500, 0},
        {"1.75 periods on: a missed beat", {0, 500 * ms, 1375 * ms}, Gives::below_500, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TapTempo t;
        std::optional<double> period;
        for (std::int64_t at : c.taps_ns)
            period = t.tap(at);
        if (c.gives == Gives::nothing) {
            EXPECT_FALSE(period) << *period / ms << " ms";
            continue;
        }
        ASSERT_TRUE(period);
        if (c.gives == Gives::exactly)
            EXPECT_DOUBLE_EQ(*period, c.period_ms * ms);
        else
            EXPECT_EQ(*period < 500.0 * ms, c.gives == Gives::below_500) << *period / ms << " ms";
    }
}

TEST_F(Tempo, NudgesMakeTheIntervalFivePercentShorterOrLongerFromTheNextStep)
{
    install(keys_of(std::nullopt, KeyText("+"), KeyText("-")));
    // Faster during the first step, slower during the second: 950, then 997.5.
    keyboard.keys = {{500, "+"}, {1200, "-"}, {5000, "x"}};
    chase_up(step_interval);
    EXPECT_EQ(lamps.writes, chase_up_at({0, 1000, 1950, 2947.5L, 3945, 4942.5L, 5940, 6937.5L, 7935}));
    EXPECT_EQ(step_interval, 997.5f);
    EXPECT_EQ(last_key, "x");
    // The tempo beside the lamps: 60 s / 0.9975 s.
    EXPECT_EQ(display.notice, "Tempo 60.2/min");
}

TEST_F(Tempo, BlinkPatternsFollowWithTheHalfOfTheNewInterval)
{
    install(keys_of(std::nullopt, KeyText("+"), KeyText("-")));
    keyboard.keys = {{100, "+"}, {30000, "x"}};
    // blink_all waits the half and the bonus of 10000 counts.
    blink_all(half_interval(step_interval));
    ASSERT_GE(lamps.writes.size(), 3u);
    EXPECT_EQ(lamps.writes[1].counts, 500 + 10000);
    EXPECT_EQ(lamps.writes[2].counts - lamps.writes[1].counts, 475 + 10000);
}

}  // namespace
}  // namespace lampcore
