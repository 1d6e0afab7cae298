// SPDX-License-Identifier: MIT
// Fuzz target: the terminal key decoder.  The input is a series of chunks
// of terminal bytes, each with the time that passed before it arrived and
// how many keys are taken after it.  Besides not crashing, decoding must
// keep these properties:
// - every key is one byte, or 0 and a scan code;
// - the keys do not depend on how the bytes of one burst (each arriving
//   less than the escape timeout after the one before) are split, or on
//   when keys are taken in between: they are the keys of the whole burst
//   decoded at once;
// - once the escape timeout has passed, no byte is left waiting.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "terminal/key_decoder.h"

namespace {

using lampcore::escape_timeout_ns;
using lampcore::KeyDecoder;
using lampcore::KeyText;

// The gaps a chunk can follow, chosen by two bits of its header: the last
// two settle what came before.
constexpr std::int64_t gaps_ns[4] = {0, 1'000'000, escape_timeout_ns - 1, escape_timeout_ns};

struct Chunk {
    std::int64_t gap_ns;
    int takes;  // keys taken right after the chunk arrived
    std::string bytes;
};

// Header byte: bits 0-3 length, bits 4-5 gap, bits 6-7 keys taken.
std::vector<Chunk> split(std::string_view input)
{
    std::vector<Chunk> chunks;
    std::size_t i = 0;
    while (i < input.size()) {
        const auto header = static_cast<unsigned char>(input[i++]);
        const std::size_t n = std::min<std::size_t>(header & 0x0F, input.size() - i);
        chunks.push_back({gaps_ns[(header >> 4) & 3], (header >> 6) * 2, std::string(input.substr(i, n))});
        i += n;
    }
    return chunks;
}

// Every key that a burst of bytes gives when it all arrived at once and
// then settled.
std::vector<KeyText> keys_of_burst(const std::string& bytes)
{
    KeyDecoder d;
    d.feed(bytes, 0);
    std::vector<KeyText> keys;
    while (auto k = d.next(escape_timeout_ns))
        keys.push_back(*k);
    return keys;
}

std::string describe(const std::vector<KeyText>& keys)
{
    std::string out;
    for (const KeyText& k : keys)
        out += fuzz::printable(k) + " ";
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::vector<Chunk> chunks = split(input);

    // The chunks as they arrive, with keys taken in between.
    KeyDecoder d;
    std::int64_t now = 0;
    std::vector<KeyText> got;
    for (const Chunk& c : chunks) {
        now += c.gap_ns;
        d.feed(c.bytes, now);
        for (int k = 0; k < c.takes; ++k)
            if (auto key = d.next(now))
                got.push_back(*key);
    }
    now += escape_timeout_ns;
    while (auto key = d.next(now))
        got.push_back(*key);
    fuzz::expect(!d.settle_deadline().has_value(), "bytes left waiting after the timeout");

    // The same bytes, a burst at a time: a burst ends when the escape
    // timeout passed since its latest bytes arrived.
    std::vector<KeyText> want;
    std::string burst;
    std::int64_t t = 0, latest = 0;
    for (const Chunk& c : chunks) {
        t += c.gap_ns;
        if (c.bytes.empty())
            continue;
        if (!burst.empty() && t - latest >= escape_timeout_ns) {
            for (KeyText& k : keys_of_burst(burst))
                want.push_back(std::move(k));
            burst.clear();
        }
        burst += c.bytes;
        latest = t;
    }
    for (KeyText& k : keys_of_burst(burst))
        want.push_back(std::move(k));

    for (const KeyText& k : got)
        fuzz::expect((k.size() == 1) || (k.size() == 2 && k[0] == '\0'), "bad key text " + fuzz::printable(k));
    fuzz::expect(got == want, "keys depend on the split of " + fuzz::printable(input) + ": got " + describe(got) +
                                  "want " + describe(want));
    return 0;
}
