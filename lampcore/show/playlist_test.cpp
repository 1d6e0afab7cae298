// SPDX-License-Identifier: MIT
// The playlist file: what a good list gives and how each fault is told.
#include <gtest/gtest.h>

#include "show/playlist.h"

namespace lampcore {
namespace {

// Checks read_playlist on short literal texts, without a file, clock or keyboard. One test
// compares a good list entry by entry; the other runs tables of texts against the exact message
// expected. Both tables go through refusal, which turns the outcome into a string, so accepted and
// refused texts are compared the same way.
constexpr std::int64_t s = 1'000'000'000;

// An empty result means the text was accepted. Only FileError is caught; another exception fails
// the test.
std::string refusal(std::string_view text)
{
    try {
        read_playlist(text);
    } catch (const FileError& e) {
        return e.what();
    }
    return "";
}

TEST(Playlist, AGoodListGivesItsEntriesWithTheirTimes)
{
    // The "#" line and "einmal" give no entry, which leaves seven from nine lines.
    const Playlist p = read_playlist("# Schaufenster\n"
                                     "q 30s\n"
                                     "+ 2m\n"
                                     "s 300\n"
                                     "a 5s\n"
                                     "c &HFF 1.5s\n"
                                     "F1 500ms\n"
                                     "w 1h\n"
                                     "einmal\n");
    EXPECT_TRUE(p.once);
    // This has to stop the test on a mismatch, because the loop below indexes expected by the size
    // of the parsed list.
    ASSERT_EQ(p.entries.size(), 7u);
    // The F1 key begins with a zero byte, so its length is given explicitly; as a plain C string
    // it would be empty. "s 300" has no duration and so expects 0.
    const std::pair<KeyText, std::int64_t> expected[] = {
        {"q", 30 * s},   {"+", 120 * s}, {"s", 0}, {"a", 5 * s}, {"c", 3 * s / 2}, {KeyText("\0\x3B", 2), s / 2},
        {"w", 3600 * s},
    };
    for (std::size_t i = 0; i < p.entries.size(); ++i) {
        EXPECT_EQ(p.entries[i].key, expected[i].first) << i;
        EXPECT_EQ(p.entries[i].duration_ns, expected[i].second) << i;
    }
    // Replies are kept as written: "&HFF" is not turned into 255.
    EXPECT_EQ(p.entries[2].reply, "300");
    EXPECT_EQ(p.entries[4].reply, "&HFF");
    EXPECT_EQ(p.entries[0].reply, std::nullopt);
    EXPECT_FALSE(read_playlist("q 1s\n").once);
}

TEST(Playlist, EachFaultIsToldWithItsLine)
{
    const std::pair<const char*, const char*> cases[] = {
        {"", "kein Eintrag in der Datei"},
        {"einmal\n", "kein Eintrag in der Datei"},
        {"q 1s\nxyz 1s\n", "Zeile 2: unbekannte Taste 'xyz'"},
        {"s\n", "Zeile 1: 's' braucht die Antwort auf seine Frage, z.B. 's 300'"},
        {"c\n", "Zeile 1: 'c' braucht die Antwort auf seine Frage, z.B. 'c 300'"},
        {"s abc\n", "Zeile 1: Antwort 'abc' ist keine Zahl"},
        {"q 30\n", "Zeile 1: Dauer '30' ist keine Zeit wie 30s, 2m, 1.5h oder 500ms (höchstens 24h)"},
        {"q 0s\n", "Zeile 1: Dauer '0s' ist keine Zeit wie 30s, 2m, 1.5h oder 500ms (höchstens 24h)"},
        {"q 25h\n", "Zeile 1: Dauer '25h' ist keine Zeit wie 30s, 2m, 1.5h oder 500ms (höchstens 24h)"},
        {"q 1.2.3s\n", "Zeile 1: Dauer '1.2.3s' ist keine Zeit wie 30s, 2m, 1.5h oder 500ms (höchstens 24h)"},
        {"q -1s\n", "Zeile 1: Dauer '-1s' ist keine Zeit wie 30s, 2m, 1.5h oder 500ms (höchstens 24h)"},
        {"q 1s 2s\n", "Zeile 1: überzähliges Wort '2s'"},
        {"s 300 1s x\n", "Zeile 1: überzähliges Wort 'x'"},
        {"einmal ja\nq 1s\n", "Zeile 1: überzähliges Wort 'ja'"},
    };
    for (const auto& [text, message] : cases)
        EXPECT_EQ(refusal(text), message) << text;
    // The prompts' rules at their edges: the interval times 1000 in single
    // precision, the code through a 16-bit integer (ties to even).
    const std::pair<const char*, const char*> edges[] = {
        {"s 3.4e35\n", ""},
        {"s -3.4e35\n", ""},
        {"s 3.5e35\n", "Zeile 1: Abstand '3.5e35' ist zu groß: mal 1000 ergibt er einen Überlauf"},
        {"c -32768.5\n", ""},
        {"c -32768.6\n", "Zeile 1: Code '-32768.6' ist zu klein: unter -32768 ergibt er einen Überlauf"},
        {"c 255.4\n", ""},
        {"c 3e38\n", ""},
    };
    // 3.4e35 times 1000 is 3.4e38, just under the single precision maximum of about 3.403e38, and
    // 3.5e35 goes over it. -32768.5 rounds to the even -32768. 3e38 passes because the lower bound
    // is checked only for codes up to 255.
    for (const auto& [text, message] : edges)
        EXPECT_EQ(refusal(text), message) << text;
    // The limit of 24 hours is inclusive in either unit, and one millisecond more is refused.
    EXPECT_EQ(refusal("q 24h\n"), "");
    EXPECT_EQ(refusal("q 86400s\n"), "");
    EXPECT_EQ(refusal("q 86400.001s\n"), "Zeile 1: Dauer '86400.001s' ist keine Zeit wie 30s, 2m, 1.5h oder 500ms "
                                         "(höchstens 24h)");
}

}  // namespace
}  // namespace lampcore
