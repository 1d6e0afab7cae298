// SPDX-License-Identifier: MIT
// Remote control: what each OSC datagram becomes, the bounded queue under
// a flood, and the --control values.
#include <gtest/gtest.h>

#include <cstring>

#include "osc_message.h"
#include "remote/osc_control.h"

namespace lampcore {
namespace {

// Checks the way from text or raw datagram to the result a caller sees: a ControlSpec, a queued
// RemoteInput or a raised counter. The tests of the --control values and of the flooded queue need
// no OSC library, while the datagram table is compiled only with FUNKELWERK_HAVE_LIBLO. No socket
// or thread is involved, since take_osc_datagram is called directly with bytes and a time.
TEST(Remote, ControlSpecsListenOnLoopbackUnlessAnAddressIsGiven)
{
    const ControlSpec loop = parse_control_spec("osc:9000");
    EXPECT_EQ(loop.address, "127.0.0.1");
    EXPECT_EQ(loop.port, 9000);
    const ControlSpec any = parse_control_spec("osc:0.0.0.0:57120");
    EXPECT_EQ(any.address, "0.0.0.0");
    EXPECT_EQ(any.port, 57120);
    // 0 and 65536 lie just outside the port range, "osc:1.2.3:9000" has only three address parts,
    // and "osc:host:9000" shows that names are not resolved.
    for (const char* bad :
         {"osc:", "osc:0", "osc:65536", "udp:9000", "osc:host:9000", "osc:1.2.3:9000", "9000", "osc:9000x", "osc:-1"})
        EXPECT_THROW(parse_control_spec(bad), ControlError) << bad;
}

// Each event carries its number as text, so the survivors can be told apart and their order
// checked.
TEST(Remote, AFloodKeepsTheNewestEventsAndCountsTheOthers)
{
    RemoteQueue q;
    for (int i = 0; i < 1000; ++i)
        q.push({RemoteInput::Kind::key, std::to_string(i), 0, i});
    EXPECT_EQ(q.overflowed(), 1000u - RemoteQueue::capacity);
    // The oldest events must be the ones lost, so the first one left is number 1000 - capacity.
    // The subtraction is unsigned and relies on a capacity of at most 1000.
    for (std::size_t i = 1000 - RemoteQueue::capacity; i < 1000; ++i) {
        const auto e = q.take_key();
        ASSERT_TRUE(e);
        EXPECT_EQ(e->text, std::to_string(i));
    }
    EXPECT_FALSE(q.take_key());
}

#ifdef FUNKELWERK_HAVE_LIBLO

using funkelwerk_test::osc_message;

// Raw bytes, NULs included.
template <std::size_t N>
std::string bytes(const char (&text)[N])
{
    // N counts the closing NUL of the literal, which is left off. Giving the length keeps the
    // inner NULs, where a plain C string would end at the first.
    return std::string(text, N - 1);
}

// One table row per datagram; a row without a kind expects a drop, counted as unknown or as
// malformed. A negative interval is expected to be queued unchanged, so judging it is not the
// receiver's task.
TEST(Remote, EachMessageBecomesItsEventOrIsCountedAsDropped)
{
    const struct {
        const char* name;
        std::string datagram;
        std::optional<RemoteInput::Kind> kind;  // none: dropped
        bool unknown = false;                   // dropped for its address
        KeyText key = {};
        float reply = 0;
    } cases[] = {
        {"a key", osc_message("/funkelwerk/key").s("q").bytes(), RemoteInput::Kind::key, false, "q"},
        {"a named key", osc_message("/funkelwerk/key").s("F1").bytes(), RemoteInput::Kind::key, false,
         KeyText("\0\x3B", 2)},
        {"an umlaut", osc_message("/funkelwerk/key").s("ü").bytes(), RemoteInput::Kind::key, false, "\x81"},
        {"an interval",
         osc_message("/funkelwerk/interval").f(300).bytes(),
         RemoteInput::Kind::interval,
         false,
         {},
         300},
        {"a tap", osc_message("/funkelwerk/tap").bytes(), RemoteInput::Kind::tap},
        {"a key that has no name", osc_message("/funkelwerk/key").s("F13").bytes(), std::nullopt},
        {"a key as a number", osc_message("/funkelwerk/key").i(5).bytes(), std::nullopt},
        {"two keys", osc_message("/funkelwerk/key").s("q").s("w").bytes(), std::nullopt},
        {"an interval as a text", osc_message("/funkelwerk/interval").s("300").bytes(), std::nullopt},
        {"an interval as an integer", osc_message("/funkelwerk/interval").i(300).bytes(), std::nullopt},
        {"a tap with an argument", osc_message("/funkelwerk/tap").f(1).bytes(), std::nullopt},
        {"another address", osc_message("/funkelwerk/keys").s("q").bytes(), std::nullopt, true},
        {"another program's", osc_message("/synth/freq").f(440).bytes(), std::nullopt, true},
        {"no OSC at all", "hello", std::nullopt},
        {"empty", {}, std::nullopt},
        {"a cut message",
         [] {
             // The full message has 24 bytes: 16 for the path, 4 for the type tags and 4 for "q"
             // with its padding. Cutting 4 leaves a tag that promises a string which is not there.
             auto d = osc_message("/funkelwerk/key").s("q").bytes();
             d.resize(d.size() - 4);
             return d;
         }(),
         std::nullopt},
        {"an interval beyond single precision", osc_message("/funkelwerk/interval").f(1e36f).bytes(), std::nullopt},
        {"a negative interval",
         osc_message("/funkelwerk/interval").f(-5).bytes(),
         RemoteInput::Kind::interval,
         false,
         {},
         -5},
        {"a blob tag without its blob", bytes("/funkelwerk/key\0,b\0\0"), std::nullopt},
        {"a blob", bytes("/funkelwerk/key\0,b\0\0\0\0\0\4q\0\0\0"), std::nullopt},
        {"padding that is not zero",
         bytes("/funkelwerk/key\0,s\0x"
               "q\0\0\0"),
         std::nullopt},
        {"bytes behind the arguments", bytes("/funkelwerk/key\0,s\0\0q\0\0\0\0\0\0\0"), std::nullopt},
        {"a bundle", bytes("#bundle\0\0\0\0\0\0\0\0\1"), std::nullopt},
    };
    // A new queue for each row starts the counters at zero, so they can be compared with exactly 0
    // or 1.
    for (const auto& c : cases) {
        RemoteQueue q;
        take_osc_datagram(c.datagram.data(), c.datagram.size(), 42, q);
        // Keys and tempo inputs are taken by separate calls, so both are tried; a dropped datagram
        // must yield nothing from either.
        std::optional<RemoteInput> e = q.take_key();
        if (!e)
            e = q.take_tempo();
        EXPECT_EQ(e.has_value(), c.kind.has_value()) << c.name;
        if (e) {
            EXPECT_EQ(e->kind, *c.kind) << c.name;
            EXPECT_EQ(e->text, c.key) << c.name;
            EXPECT_EQ(e->reply, c.reply) << c.name;
            // The arrival time handed in has to reach the event unchanged.
            EXPECT_EQ(e->at_ns, 42) << c.name;
        }
        EXPECT_EQ(q.unknown(), c.unknown ? 1u : 0u) << c.name;
        // Together with the checks above, each datagram must end in exactly one way: queued,
        // unknown or malformed.
        EXPECT_EQ(q.malformed(), !c.kind && !c.unknown ? 1u : 0u) << c.name;
    }
}

#endif

}  // namespace
}  // namespace lampcore
