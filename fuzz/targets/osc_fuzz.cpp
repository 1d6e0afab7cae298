// SPDX-License-Identifier: MIT
// Fuzz target: the reader of remote-control datagrams.  Any bytes are one
// UDP datagram.  Besides not crashing, reading must keep these properties:
// - every datagram is counted once: it becomes one event, or it is counted
//   as malformed or as for a foreign address;
// - an event comes only from a whole message for its address: a key from
//   /funkelwerk/key with one string that names the key, an interval from
//   /funkelwerk/interval with one float whose interval fits single
//   precision, a tap from /funkelwerk/tap without arguments;
// - what passes the program's own check of the raw bytes, liblo reads.
#include <arpa/inet.h>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <lo/lo.h>

#include "fuzz_check.h"
#include "remote/osc_control.h"
#include "remote/osc_datagram.h"
#include "show/key_names.h"
#include "show/tempo.h"

namespace {

// The string at pos and the position behind its padding; npos when it is
// not whole.
std::string_view string_at(std::string_view d, std::size_t& pos)
{
    const std::size_t end = d.find('\0', pos);
    if (pos >= d.size() || end == std::string_view::npos || (end / 4 + 1) * 4 > d.size()) {
        pos = std::string_view::npos;
        return {};
    }
    const std::string_view s = d.substr(pos, end - pos);
    pos = (end / 4 + 1) * 4;
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // A copy of its own size, so that a read past its end is one.
    const std::vector<char> bytes(data, data + size);
    const std::string_view d(bytes.data(), bytes.size());
    const std::string shown = fuzz::printable(d.substr(0, 200));

    lampcore::RemoteQueue q;
    lampcore::take_osc_datagram(bytes.data(), bytes.size(), 7, q);
    std::optional<lampcore::RemoteInput> e = q.take_key();
    if (!e)
        e = q.take_tempo();
    fuzz::expect(!q.take_key() && !q.take_tempo(), "more than one event: " + shown);
    fuzz::expect((e ? 1 : 0) + q.malformed() + q.unknown() == 1, "not counted once: " + shown);

    const bool shape = lampcore::osc_message_shape_ok(d);
    if (shape) {
        int result = 0;
        lo_message m = lo_message_deserialise(const_cast<char*>(bytes.data()), bytes.size(), &result);
        fuzz::expect(m != nullptr, "a message of good shape that liblo refuses: " + shown);
        if (m)
            lo_message_free(m);
    }
    if (!e)
        return 0;
    fuzz::expect(shape, "an event from a message of bad shape: " + shown);
    fuzz::expect(e->at_ns == 7, "the time of arrival lost: " + shown);
    std::size_t pos = 0;
    const std::string_view path = string_at(d, pos);
    const std::string_view types = string_at(d, pos);
    switch (e->kind) {
    case lampcore::RemoteInput::Kind::key: {
        const std::string_view name = string_at(d, pos);
        fuzz::expect(path == "/funkelwerk/key" && types == ",s" && pos == d.size(), "a key from " + shown);
        fuzz::expect(lampcore::key_from_name(name) == e->text && !e->text.empty(), "another key than named: " + shown);
        break;
    }
    case lampcore::RemoteInput::Kind::interval: {
        std::uint32_t word = 0;
        if (pos != std::string_view::npos && d.size() - pos == 4) {
            std::memcpy(&word, d.data() + pos, 4);
            word = ntohl(word);
        }
        fuzz::expect(path == "/funkelwerk/interval" && types == ",f" && pos + 4 == d.size(),
                     "an interval from " + shown);
        fuzz::expect(std::bit_cast<std::uint32_t>(e->reply) == word && lampcore::interval_reply_fits(e->reply),
                     "another interval than sent: " + shown);
        break;
    }
    case lampcore::RemoteInput::Kind::tap:
        fuzz::expect(path == "/funkelwerk/tap" && types == "," && pos == d.size(), "a tap from " + shown);
        break;
    case lampcore::RemoteInput::Kind::line: fuzz::expect(false, "a reply line from OSC: " + shown); break;
    }
    return 0;
}
