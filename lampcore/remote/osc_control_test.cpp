// SPDX-License-Identifier: MIT
// Remote control: what each OSC datagram becomes, the bounded queue under
// a flood, and the --control values.
#include <gtest/gtest.h>

#include <cstring>

#include "remote/osc_control.h"

#ifdef FUNKELWERK_HAVE_LIBLO
#include <lo/lo.h>
#endif

namespace lampcore {
namespace {

TEST(Remote, ControlSpecsListenOnLoopbackUnlessAnAddressIsGiven)
{
    const ControlSpec loop = parse_control_spec("osc:9000");
    EXPECT_EQ(loop.address, "127.0.0.1");
    EXPECT_EQ(loop.port, 9000);
    const ControlSpec any = parse_control_spec("osc:0.0.0.0:57120");
    EXPECT_EQ(any.address, "0.0.0.0");
    EXPECT_EQ(any.port, 57120);
    for (const char* bad :
         {"osc:", "osc:0", "osc:65536", "udp:9000", "osc:host:9000", "osc:1.2.3:9000", "9000", "osc:9000x", "osc:-1"})
        EXPECT_THROW(parse_control_spec(bad), ControlError) << bad;
}

TEST(Remote, AFloodKeepsTheNewestEventsAndCountsTheOthers)
{
    RemoteQueue q;
    for (int i = 0; i < 1000; ++i)
        q.push({RemoteEvent::Kind::key, std::to_string(i), 0, i});
    EXPECT_EQ(q.overflowed(), 1000u - RemoteQueue::capacity);
    for (std::size_t i = 1000 - RemoteQueue::capacity; i < 1000; ++i) {
        const auto e = q.pop_key();
        ASSERT_TRUE(e);
        EXPECT_EQ(e->key, std::to_string(i));
    }
    EXPECT_FALSE(q.pop_key());
}

#ifdef FUNKELWERK_HAVE_LIBLO

// One message as liblo writes it.
std::vector<char> osc(const char* path, const char* types, ...)
{
    lo_message m = lo_message_new();
    va_list ap;
    va_start(ap, types);
    for (const char* t = types; *t; ++t) {
        if (*t == 's')
            lo_message_add_string(m, va_arg(ap, const char*));
        else if (*t == 'f')
            lo_message_add_float(m, static_cast<float>(va_arg(ap, double)));
        else if (*t == 'i')
            lo_message_add_int32(m, va_arg(ap, int));
    }
    va_end(ap);
    std::size_t size = 0;
    void* data = lo_message_serialise(m, path, nullptr, &size);
    std::vector<char> bytes(static_cast<char*>(data), static_cast<char*>(data) + size);
    std::free(data);
    lo_message_free(m);
    return bytes;
}

// Raw bytes, NULs included.
template <std::size_t N>
std::vector<char> bytes(const char (&text)[N])
{
    return std::vector<char>(text, text + N - 1);
}

TEST(Remote, EachMessageBecomesItsEventOrIsCountedAsDropped)
{
    const struct {
        const char* name;
        std::vector<char> datagram;
        std::optional<RemoteEvent::Kind> kind;  // none: dropped
        bool unknown = false;                   // dropped for its address
        KeyText key = {};
        float reply = 0;
    } cases[] = {
        {"a key", osc("/funkelwerk/key", "s", "q"), RemoteEvent::Kind::key, false, "q"},
        {"a named key", osc("/funkelwerk/key", "s", "F1"), RemoteEvent::Kind::key, false, KeyText("\0\x3B", 2)},
        {"an umlaut", osc("/funkelwerk/key", "s", "ü"), RemoteEvent::Kind::key, false, "\x81"},
        {"an interval", osc("/funkelwerk/interval", "f", 300.0), RemoteEvent::Kind::interval, false, {}, 300},
        {"a tap", osc("/funkelwerk/tap", ""), RemoteEvent::Kind::tap},
        {"a key that has no name", osc("/funkelwerk/key", "s", "F13"), std::nullopt},
        {"a key as a number", osc("/funkelwerk/key", "i", 5), std::nullopt},
        {"two keys", osc("/funkelwerk/key", "ss", "q", "w"), std::nullopt},
        {"an interval as a text", osc("/funkelwerk/interval", "s", "300"), std::nullopt},
        {"an interval as an integer", osc("/funkelwerk/interval", "i", 300), std::nullopt},
        {"a tap with an argument", osc("/funkelwerk/tap", "f", 1.0), std::nullopt},
        {"another address", osc("/funkelwerk/keys", "s", "q"), std::nullopt, true},
        {"another program's", osc("/synth/freq", "f", 440.0), std::nullopt, true},
        {"no OSC at all", {'h', 'e', 'l', 'l', 'o'}, std::nullopt},
        {"empty", {}, std::nullopt},
        {"a cut message",
         [] {
             auto d = osc("/funkelwerk/key", "s", "q");
             d.resize(d.size() - 4);
             return d;
         }(),
         std::nullopt},
        {"an interval beyond single precision", osc("/funkelwerk/interval", "f", 1e36), std::nullopt},
        {"a negative interval", osc("/funkelwerk/interval", "f", -5.0), RemoteEvent::Kind::interval, false, {}, -5},
        {"a blob tag without its blob", bytes("/funkelwerk/key\0,b\0\0"), std::nullopt},
        {"a blob", bytes("/funkelwerk/key\0,b\0\0\0\0\0\4q\0\0\0"), std::nullopt},
        {"padding that is not zero",
         bytes("/funkelwerk/key\0,s\0x"
               "q\0\0\0"),
         std::nullopt},
        {"bytes behind the arguments", bytes("/funkelwerk/key\0,s\0\0q\0\0\0\0\0\0\0"), std::nullopt},
        {"a bundle", bytes("#bundle\0\0\0\0\0\0\0\0\1"), std::nullopt},
    };
    for (const auto& c : cases) {
        RemoteQueue q;
        take_osc_datagram(c.datagram.data(), c.datagram.size(), 42, q);
        std::optional<RemoteEvent> e = q.pop_key();
        if (!e)
            e = q.pop_tempo();
        EXPECT_EQ(e.has_value(), c.kind.has_value()) << c.name;
        if (e) {
            EXPECT_EQ(e->kind, *c.kind) << c.name;
            EXPECT_EQ(e->key, c.key) << c.name;
            EXPECT_EQ(e->reply, c.reply) << c.name;
            EXPECT_EQ(e->at_ns, 42) << c.name;
        }
        EXPECT_EQ(q.unknown(), c.unknown ? 1u : 0u) << c.name;
        EXPECT_EQ(q.malformed(), !c.kind && !c.unknown ? 1u : 0u) << c.name;
    }
}

#endif

}  // namespace
}  // namespace lampcore
