// SPDX-License-Identifier: MIT
// The parts of the remotes that need no network: the address and secret of
// --web, the bound of the key queue, and the keyboard that types what the
// remotes send.
#include <gtest/gtest.h>

#include <fstream>
#include <set>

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

TEST(RemoteKeys, AFullQueueRefusesTheNewInput)
{
    RemoteKeys keys;
    for (int i = 0; i < 64; ++i)
        ASSERT_TRUE(keys.offer({RemoteInput::Kind::key, std::string(1, static_cast<char>('0' + i % 10)), i}));
    EXPECT_FALSE(keys.offer({RemoteInput::Kind::key, "q", 64}));
    EXPECT_EQ(keys.refused(), 1u);
    for (int i = 0; i < 64; ++i) {
        const std::optional<RemoteInput> in = keys.take();
        ASSERT_TRUE(in);
        EXPECT_EQ(in->at_ns, i);
    }
    EXPECT_FALSE(keys.take());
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

TEST(RemoteKeyboard, ARemoteLineIsTypedAsItsCharactersAndEnter)
{
    ListKeyboard own;
    own.keys = {"w"};
    RemoteKeys keys;
    ASSERT_TRUE(keys.offer({RemoteInput::Kind::line, "1e3", 0}));
    ASSERT_TRUE(keys.offer({RemoteInput::Kind::key, std::string("\0\x48", 2), 0}));
    int looks = 0;
    RemoteKeyboard k(own, keys, [&looks] { ++looks; });
    // Prompts edit the line from keys, so the remote's reply meets their rules.
    EXPECT_EQ(k.read_line(255), std::nullopt);
    std::vector<KeyText> got;
    for (int i = 0; i < 6; ++i)
        got.push_back(k.read_key());
    EXPECT_EQ(got, (std::vector<KeyText>{"1", "e", "3", "\r", std::string("\0\x48", 2), "w"}));
    EXPECT_EQ(k.poll_key(), "");
    EXPECT_GT(looks, 0);
    // A pause ends on a remote key and leaves it waiting.
    ASSERT_TRUE(keys.offer({RemoteInput::Kind::key, "q", 0}));
    EXPECT_TRUE(k.pause(1'000'000'000));
    EXPECT_EQ(k.poll_key(), "q");
}

}  // namespace
}  // namespace lampcore
