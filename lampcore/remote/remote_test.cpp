// SPDX-License-Identifier: MIT
// The parts of the remotes that need no network: the address and secret of
// --web, the bound of the key queue, and the keyboard that types what the
// remotes send.
#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "io/io.h"
#include "machine/clock.h"
#include "remote/remote_keyboard.h"
#include "remote/web_spec.h"

namespace lampcore {
namespace {

TEST(WebSpec, AddressAndPort)
{
    struct Case {
        const char* text;
        const char* address;
        int port;
        bool loopback;
    };
    for (const Case& c :
         {Case{"8080", "127.0.0.1", 8080, true}, Case{"127.0.0.5:1024", "127.0.0.5", 1024, true},
          Case{"0.0.0.0:8080", "0.0.0.0", 8080, false}, Case{"192.168.1.20:65535", "192.168.1.20", 65535, false}}) {
        const WebSpec s = parse_web_spec(c.text);
        EXPECT_EQ(s.address, c.address) << c.text;
        EXPECT_EQ(s.port, c.port) << c.text;
        EXPECT_EQ(s.loopback(), c.loopback) << c.text;
    }
}

TEST(WebSpec, RefusedWithTheReason)
{
    for (const char* text :
         {"80", "1023", "0", "65536", "", "8080x", "abc", "localhost:8080", ":8080", "1.2.3:8080", "::1:8080"}) {
        try {
            parse_web_spec(text);
            ADD_FAILURE() << text << " was taken";
        } catch (const RemoteError& e) {
            const std::string m = e.what();
            EXPECT_TRUE(m.starts_with("--web")) << m;
            if (std::string_view(text) == "1023") {
                EXPECT_NE(m.find("privilegiert"), std::string::npos) << m;
            }
        }
    }
}

TEST(WebToken, NewSecretsAreLongAndDiffer)
{
    std::set<std::string> seen;
    for (int i = 0; i < 8; ++i) {
        const std::string t = make_web_token();
        EXPECT_EQ(t.size(), 32u);
        EXPECT_EQ(t.find_first_not_of("0123456789abcdef"), std::string::npos) << t;
        seen.insert(t);
    }
    EXPECT_EQ(seen.size(), 8u);
}

TEST(WebToken, ComparedWhole)
{
    EXPECT_TRUE(tokens_equal("0123456789abcdef", "0123456789abcdef"));
    EXPECT_FALSE(tokens_equal("0123456789abcdef", "0123456789abcdeF"));
    EXPECT_FALSE(tokens_equal("0123456789abcdef", "0123456789abcde"));
    EXPECT_FALSE(tokens_equal("", "0"));
}

TEST(WebToken, FromTheFirstLineOfAFile)
{
    const std::string path = ::testing::TempDir() + "/web-token";
    struct Case {
        const char* content;
        const char* token;  // nullptr: refused
    };
    for (const Case& c : {Case{"kept-secret_of.the-show\nsecond line\n", "kept-secret_of.the-show"},
                          Case{"0123456789abcdef\r\n", "0123456789abcdef"}, Case{"too-short\n", nullptr},
                          Case{"with a blank inside it\n", nullptr}, Case{"", nullptr}}) {
        std::ofstream(path) << c.content;
        if (c.token) {
            EXPECT_EQ(read_web_token_file(path), c.token);
        } else {
            EXPECT_THROW(read_web_token_file(path), RemoteError) << c.content;
        }
    }
    EXPECT_THROW(read_web_token_file(path + "-missing"), RemoteError);
}

TEST(RemoteQueue, EveryRemoteSharesOneBoundAndOneOrder)
{
    // The page offers its keys (and is told when the queue is full), OSC
    // pushes them (and the oldest goes): one queue of 64 for both.
    RemoteQueue q;
    for (int i = 0; i < 64; ++i) {
        const RemoteInput in{RemoteInput::Kind::key, std::to_string(i), 0, i};
        if (i % 2)
            q.push(in);
        else
            ASSERT_TRUE(q.offer(in)) << i;
    }
    EXPECT_FALSE(q.offer({RemoteInput::Kind::line, "300", 0, 64}));
    EXPECT_EQ(q.refused(), 1u);
    EXPECT_EQ(q.overflowed(), 0u);
    q.push({RemoteInput::Kind::key, "osc", 0, 65});
    EXPECT_EQ(q.overflowed(), 1u);
    // Intervals and taps wait in a queue of their own: a flood of keys
    // holds up no tempo.
    EXPECT_TRUE(q.offer({RemoteInput::Kind::tap, {}, 0, 66}));
    EXPECT_EQ(q.take_tempo()->at_ns, 66);
    for (int i = 1; i < 64; ++i)
        EXPECT_EQ(q.take_key()->text, std::to_string(i));
    EXPECT_EQ(q.take_key()->text, "osc");
    EXPECT_FALSE(q.take_key());
}

// A keyboard whose own keys are given in advance.
struct ListKeyboard final : Keyboard {
    std::deque<KeyText> keys;
    KeyText poll_key() override
    {
        if (keys.empty())
            return {};
        KeyText k = keys.front();
        keys.pop_front();
        return k;
    }
    KeyText read_key() override { return poll_key(); }
    KeyText read_key_until(std::int64_t) override { return poll_key(); }
    std::optional<std::string> read_line(std::size_t) override { return "from the keyboard"; }
    bool pause(std::int64_t) override { return false; }
};

TEST(RemoteKeyboard, TypedAndRemoteKeysTakeTurnsAndALineIsTypedWhole)
{
    ListKeyboard own;
    own.keys = {"a", "b", "c"};
    MonotonicClock clock;
    RemoteQueue q;
    ASSERT_TRUE(q.offer({RemoteInput::Kind::line, "1e3", 0, 0}));
    q.push({RemoteInput::Kind::key, std::string("\0\x48", 2), 0, 0});
    for (int i = 0; i < 50; ++i)
        q.push({RemoteInput::Kind::key, "r", 0, 0});
    int looks = 0;
    RemoteKeyboard k(own, clock, q, {nullptr, true, [&looks] { ++looks; }});
    // Prompts edit the line from keys, so the remote's reply meets their rules.
    EXPECT_EQ(k.read_line(255), std::nullopt);
    std::vector<KeyText> got;
    for (int i = 0; i < 10; ++i)
        got.push_back(k.read_key());
    // A flood of remote keys holds up no typed key, and no typed key
    // comes between a line's characters.
    EXPECT_EQ(got, (std::vector<KeyText>{"a", "1", "e", "3", "\r", "b", std::string("\0\x48", 2), "c", "r", "r"}));
    EXPECT_GT(looks, 0);
    // A pause ends on a remote key and leaves it waiting; discarding the
    // keys drops the remote ones too.
    EXPECT_TRUE(k.pause(1'000'000'000));
    EXPECT_EQ(k.poll_key(), "r");
    k.discard();
    EXPECT_EQ(k.poll_key(), "");
    EXPECT_FALSE(k.pause(1'000'000));
}

TEST(RemoteKeyboard, WithoutARemoteThatTypesRepliesThePromptReadsTheKeyboardsLine)
{
    // OSC sends keys, not replies: on a pipe the reply is the line there,
    // and an interval that came while the prompt waited is older than it.
    ListKeyboard own;
    MonotonicClock clock;
    RemoteQueue q;
    step_interval = 600;
    q.push({RemoteInput::Kind::interval, {}, 300, 0});
    RemoteKeyboard k(own, clock, q);
    EXPECT_EQ(k.read_line(255), "from the keyboard");
    EXPECT_EQ(step_interval, 300000);
}

}  // namespace
}  // namespace lampcore
