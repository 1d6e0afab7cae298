// SPDX-License-Identifier: MIT
// Fuzz target: the pattern file.  Any bytes are a file.  Besides not
// crashing, the reading must keep these properties:
// - a refused file is told as "Zeile N: ..." with N a line of the file, or
//   as a file without patterns;
// - an accepted file has patterns with a name, a free key of their own and
//   1 to 256 steps of 1 to 1000 intervals each;
// - the patterns written back in the documented format read back the same.
#include <algorithm>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "menu/menu.h"
#include "show/key_names.h"
#include "show/pattern_file.h"

namespace {

std::string check(const lampcore::KeyText& key) { return lampcore::is_menu_key(key) ? "ist ein Befehl" : ""; }

// The patterns in the documented format: masks with lamp 1 on the left.
std::string written(const std::vector<lampcore::FilePattern>& patterns)
{
    std::string text;
    for (const auto& p : patterns) {
        text += "muster " + p.name + "\ntaste " + lampcore::key_name(p.key) + "\n";
        if (p.in_intro)
            text += "intro\n";
        if (p.ends_dark)
            text += "dunkel\n";
        for (std::size_t i = 0; i < p.bytes.size(); ++i) {
            for (int lamp = 0; lamp < 8; ++lamp)
                text += (p.bytes[i] >> lamp & 1) ? '1' : '0';
            text += " " + std::to_string(p.lengths[i]) + "\n";
        }
    }
    return text;
}

bool same(const lampcore::FilePattern& a, const lampcore::FilePattern& b)
{
    return a.name == b.name && a.key == b.key && a.bytes == b.bytes && a.lengths == b.lengths &&
           a.in_intro == b.in_intro && a.ends_dark == b.ends_dark;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string shown = fuzz::printable(text.substr(0, 400));
    std::vector<lampcore::FilePattern> patterns;
    try {
        patterns = lampcore::read_pattern_file(text, check);
    } catch (const lampcore::FileError& e) {
        const std::string m = e.what();
        if (m == "kein Muster in der Datei")
            return 0;
        fuzz::expect(fuzz::names_a_line(m, text), "refusal without its line: " + m + " for " + shown);
        return 0;
    }
    fuzz::expect(!patterns.empty(), "accepted without patterns: " + shown);
    for (std::size_t i = 0; i < patterns.size(); ++i) {
        const auto& p = patterns[i];
        fuzz::expect(!p.name.empty() && p.name.size() <= 60, "bad name: " + shown);
        fuzz::expect(!p.key.empty() && check(p.key).empty(), "bad key: " + shown);
        fuzz::expect(lampcore::key_from_name(lampcore::key_name(p.key)) == p.key, "key without its name: " + shown);
        for (std::size_t j = 0; j < i; ++j)
            fuzz::expect(patterns[j].key != p.key, "a key bound twice: " + shown);
        fuzz::expect(!p.bytes.empty() && p.bytes.size() <= lampcore::max_pattern_steps &&
                         p.lengths.size() == p.bytes.size(),
                     "bad step count: " + shown);
        for (auto l : p.lengths)
            fuzz::expect(l >= 1 && l <= lampcore::max_step_length, "bad length: " + shown);
    }
    const auto again = lampcore::read_pattern_file(written(patterns), check);
    fuzz::expect(again.size() == patterns.size() && std::equal(again.begin(), again.end(), patterns.begin(), same),
                 "written patterns read back otherwise: " + shown);
    return 0;
}
