// SPDX-License-Identifier: MIT
// Fuzz target: the playlist.  Any bytes are a list.  Besides not crashing,
// the reading must keep these properties:
// - a refused list is told as "Zeile N: ..." with N a line of the list, or
//   as a list without entries;
// - every entry has a key that has a name, a time from 0 to 24 hours, and a
//   reply exactly when its key asks one (s, c);
// - the entries written back in the documented format read back the same.
#include <algorithm>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "show/key_names.h"
#include "show/playlist.h"

namespace {

std::string written(const lampcore::Playlist& p)
{
    std::string text = p.once ? "einmal\n" : "";
    for (const auto& e : p.entries) {
        text += lampcore::key_name(e.key);
        if (e.reply)
            text += " " + *e.reply;
        if (e.duration_ns > 0)
            text += " " + std::to_string(e.duration_ns / 1'000'000) + "ms";
        text += "\n";
    }
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string shown = fuzz::printable(text.substr(0, 400));
    lampcore::Playlist p;
    try {
        p = lampcore::read_playlist(text);
    } catch (const lampcore::FileError& e) {
        const std::string m = e.what();
        if (m == "kein Eintrag in der Datei")
            return 0;
        fuzz::expect(fuzz::names_a_line(m, text), "refusal without its line: " + m + " for " + shown);
        return 0;
    }
    fuzz::expect(!p.entries.empty() && p.entries.size() <= lampcore::max_playlist_entries, "bad entry count: " + shown);
    bool whole_ms = true;
    for (const auto& e : p.entries) {
        fuzz::expect(lampcore::key_from_name(lampcore::key_name(e.key)) == e.key, "key without its name: " + shown);
        fuzz::expect(e.duration_ns >= 0 && e.duration_ns <= lampcore::max_entry_ns, "bad time: " + shown);
        fuzz::expect(e.reply.has_value() == (e.key == "s" || e.key == "c"), "reply without its prompt: " + shown);
        whole_ms = whole_ms && e.duration_ns % 1'000'000 == 0;
    }
    if (!whole_ms)
        return 0;
    const lampcore::Playlist again = lampcore::read_playlist(written(p));
    const bool same =
        again.once == p.once && again.entries.size() == p.entries.size() &&
        std::equal(again.entries.begin(), again.entries.end(), p.entries.begin(), [](const auto& a, const auto& b) {
            return a.key == b.key && a.reply == b.reply && a.duration_ns == b.duration_ns;
        });
    fuzz::expect(same, "written list reads back otherwise: " + shown);
    return 0;
}
