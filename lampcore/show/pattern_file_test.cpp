// SPDX-License-Identifier: MIT
// The pattern file: what a good file gives, what each fault in a bad one is
// told as, and file patterns running in the menu and the intro on the
// simulated machine.
#include <gtest/gtest.h>

#include "io/io.h"
#include "machine/scan_codes.h"
#include "menu/menu.h"
#include "show/key_names.h"
#include "show/pattern_file.h"
#include "sim/flow_testing.h"
#include "sim/sim_machine.h"

namespace lampcore {
namespace {

using sim::LampWrite;
using sim::SimMachine;

// Tests the pattern file in two stages. The first tests parse short texts through read and refusal
// and compare the patterns or the exact message, line number included. The FilePatterns tests then
// run parsed patterns on the simulated machine, directly, from the menu and in the intro, and
// compare the lamp writes with their times and the key left in last_key. Times are in counts, and
// a step lasts its length times the interval.
const KeyText f1(scan_key(scan::f1)), f2(scan_key(scan::f2)), f12(scan_key(scan::f12)), cursor_up(scan_key(scan::up));

// Stands in for the KeyCheck that a caller supplies: a text refuses the key and becomes the end of
// the message, an empty one allows it.
std::string menu_check(const KeyText& key) { return is_menu_key(key) ? "ist ein Befehl des Menüs" : ""; }

std::vector<FilePattern> read(std::string_view text) { return read_pattern_file(text, menu_check); }

// The message of the FileError that reading text throws; "" when none.
std::string refusal(std::string_view text)
{
    try {
        // Only FileError is caught, so another exception fails the test instead of passing for a
        // message.
        read(text);
    } catch (const FileError& e) {
        return e.what();
    }
    return "";
}

TEST(PatternFile, AGoodFileGivesItsPatternsInOrder)
{
    // The blanks are uneven on purpose: a tab before a step, several blanks before its length, a
    // CRLF end and indented lines must change nothing. "24" has two digits and is therefore a
    // byte, not a mask.
    const auto patterns = read("# Zwei Muster\n"
                               "muster Welle von links\n"
                               "taste F1\n"
                               "10000000\n"
                               "01000000 3\n"
                               "\t 00000001   2  \r\n"
                               "\n"
                               "muster Blitz\n"
                               "  taste Q\n"
                               "intro\n"
                               "dunkel\n"
                               "255\n"
                               "0 10\n"
                               "24\n");
    // ASSERT, not EXPECT: with fewer patterns the indexing below would run past the end.
    ASSERT_EQ(patterns.size(), 2u);
    EXPECT_EQ(patterns[0].name, "Welle von links");
    EXPECT_EQ(patterns[0].key, f1);
    // Lamp 1 is the left digit: 10000000 is byte 1, 00000001 is byte 128.
    EXPECT_EQ(patterns[0].bytes, (std::vector<std::uint8_t>{1, 2, 128}));
    EXPECT_EQ(patterns[0].lengths, (std::vector<std::uint16_t>{1, 3, 2}));
    EXPECT_FALSE(patterns[0].in_intro);
    EXPECT_FALSE(patterns[0].ends_dark);
    EXPECT_EQ(patterns[1].key, "Q");
    EXPECT_EQ(patterns[1].bytes, (std::vector<std::uint8_t>{255, 0, 24}));
    EXPECT_EQ(patterns[1].lengths, (std::vector<std::uint16_t>{1, 10, 1}));
    EXPECT_TRUE(patterns[1].in_intro);
    EXPECT_TRUE(patterns[1].ends_dark);
}

TEST(PatternFile, KeyNamesGiveTheKeyTextsOfTheKeyboard)
{
    // The right side is what the keyboard delivers: characters beyond ASCII are single code page
    // 437 bytes, so "Ü" is 0x9A although it has two bytes in UTF-8.
    const std::pair<const char*, KeyText> cases[] = {
        {"F1", f1},    {"F2", f2},    {"F12", f12}, {"Hoch", cursor_up}, {"Leer", " "}, {"Eingabe", "\r"},
        {"Ü", "\x9A"}, {"ß", "\xE1"}, {"9", "9"},   {"#", "#"},          {"µ", "\xE6"},
    };
    // Both directions are checked, because key_name has to give a name that key_from_name takes
    // back.
    for (const auto& [name, key] : cases) {
        EXPECT_EQ(key_from_name(name), key) << name;
        EXPECT_EQ(key_name(key), name);
    }
    // Overlong UTF-8 is no character: "x" in two bytes, "9" in two, "µ" in three.
    for (const char* bad : {"F13", "f1", "", "ab", " ", "€", "\x81", "\xC1\xB8", "\xC0\xB9", "\xE0\x82\xB5"})
        EXPECT_EQ(key_from_name(bad), std::nullopt) << bad;
}

TEST(PatternFile, EveryMenuCommandIsRefusedAndTheKeysBesideThemAreFree)
{
    for (const char* key : {"q", "w", "e", "r", "t", "z", "u", "i", "o", "p", "ü", "+", "1",
                            "2", "3", "4", "5", "6", "7", "8", "0", "a", "c", "s", "b"}) {
        // One small file for each key, otherwise complete, so that the key alone decides between a
        // refusal and none.
        const std::string line = std::string("taste ") + key;
        EXPECT_EQ(refusal("muster X\n" + line + "\n1\n"),
                  "Zeile 2: Taste '" + std::string(key) + "' ist ein Befehl des Menüs");
    }
    for (const char* key : {"Q", "Ü", "9", "Leer", "F10", "x", "ä", "Entf"})
        EXPECT_EQ(refusal("muster X\ntaste " + std::string(key) + "\n1\n"), "") << key;
}

TEST(PatternFile, EachFaultIsToldWithItsLine)
{
    const std::pair<const char*, const char*> cases[] = {
        {"", "kein Muster in der Datei"},
        {"# nur ein Kommentar\n", "kein Muster in der Datei"},
        {"10000001\n", "Zeile 1: '10000001' vor der ersten Zeile 'muster'"},
        {"\ntaste F1\n", "Zeile 2: 'taste' vor der ersten Zeile 'muster'"},
        {"muster\n", "Zeile 1: 'muster' ohne Namen"},
        {"muster A\n1\n", "Zeile 1: Muster 'A' hat keine Zeile 'taste'"},
        {"muster A\ntaste F1\n", "Zeile 1: Muster 'A' hat keine Schritte"},
        {"muster A\ntaste F1\n1\nmuster B\ntaste F2\n", "Zeile 4: Muster 'B' hat keine Schritte"},
        {"muster A\ntaste F13\n1\n", "Zeile 2: unbekannte Taste 'F13'"},
        {"muster A\ntaste\n1\n", "Zeile 2: 'taste' ohne Taste"},
        {"muster A\ntaste F1 F2\n1\n", "Zeile 2: überzähliges Wort 'F2'"},
        {"muster A\ntaste F1\ntaste F2\n1\n", "Zeile 3: zweite Taste für Muster 'A'"},
        {"muster A\ntaste F1\n1\nmuster B\ntaste F1\n2\n", "Zeile 5: Taste 'F1' gehört schon zu Muster 'A' (Zeile 2)"},
        {"muster A\ntaste F1\n256\n", "Zeile 3: unbekanntes Wort '256' (erwartet: muster, taste, intro, dunkel "
                                      "oder Lampen wie 10000001)"},
        {"muster A\ntaste F1\n1000000\n", "Zeile 3: unbekanntes Wort '1000000' (erwartet: muster, taste, intro, "
                                          "dunkel oder Lampen wie 10000001)"},
        {"muster A\ntaste F1\n1 0\n", "Zeile 3: Länge '0' ist keine ganze Zahl von 1 bis 1000"},
        {"muster A\ntaste F1\n1 1001\n", "Zeile 3: Länge '1001' ist keine ganze Zahl von 1 bis 1000"},
        {"muster A\ntaste F1\n1 1.5\n", "Zeile 3: Länge '1.5' ist keine ganze Zahl von 1 bis 1000"},
        {"muster A\ntaste F1\n1 2 3\n", "Zeile 3: überzähliges Wort '3'"},
        {"muster A\ntaste F1\nintro ja\n1\n", "Zeile 3: überzähliges Wort 'ja'"},
    };
    for (const auto& [text, message] : cases)
        EXPECT_EQ(refusal(text), message) << text;
    // The length 21 is 9 + 9 + 3 bytes and has to be given: taken as a C string the text would end
    // at the NUL, and what is left is a good file.
    EXPECT_EQ(refusal(std::string_view("muster A\ntaste F1\n1\x00\n", 21)), "Zeile 3: Nullbyte in der Zeile");
    EXPECT_EQ(refusal("muster " + std::string(61, 'n') + "\n"), "Zeile 1: Name länger als 60 Zeichen");
    EXPECT_EQ(refusal("muster A\ntaste F1\n" + std::string(1001, '1') + "\n"),
              "Zeile 3: Zeile länger als 1000 Zeichen");
    std::string many = "muster A\ntaste F1\n";
    for (std::size_t i = 0; i <= 256; ++i)
        many += "1\n";
    EXPECT_EQ(refusal(many), "Zeile 259: mehr als 256 Schritte");
    // Takes off the last "1\n", which leaves exactly 256 steps, and these are accepted.
    many.resize(many.size() - 2);
    EXPECT_EQ(refusal(many), "");
}

// The documented limits exactly at their edge, and blanks at a line's end.
TEST(PatternFile, LimitsHoldExactlyAtTheirEdgeAndTrailingBlanksAreNoPart)
{
    const std::string name_60(60, 'n');
    // The limit of 60 applies to the trimmed name, so the blank, tab and carriage return behind it
    // do not count.
    const auto patterns = read("muster " + name_60 +
                               " \t\r\n"  // 60 bytes, blanks behind
                               "taste F1 \t\n"
                               "1 " +
                               std::string(989, ' ') +
                               "2\n"  // a line of 1000 bytes
                               "# " +
                               std::string(998, '#') +
                               "\n"  // a comment of 1000 bytes
                               "muster Zwei W\u00F6rter  \n"
                               "taste F2\n"
                               "10000001 1000 \t\r\n");
    ASSERT_EQ(patterns.size(), 2u);
    EXPECT_EQ(patterns[0].name, name_60);
    EXPECT_EQ(patterns[0].key, f1);
    EXPECT_EQ(patterns[0].lengths, (std::vector<std::uint16_t>{2}));
    EXPECT_EQ(patterns[1].name, "Zwei W\u00F6rter") << "inner blanks stay, the last ones go";
    EXPECT_EQ(patterns[1].lengths, (std::vector<std::uint16_t>{1000}));
    // Lamps 1 and 8: 1 + 128.
    EXPECT_EQ(patterns[1].bytes, (std::vector<std::uint8_t>{129}));
}

TEST(PatternFile, AFileThatCannotBeReadIsNamed)
{
    try {
        load_pattern_file("/nonexistent/muster.txt", menu_check);
        // Reached only when nothing was thrown; without it a missing error would pass unnoticed.
        FAIL();
    } catch (const FileError& e) {
        // The path appears once: an error of the reading itself is not wrapped again by
        // load_pattern_file.
        EXPECT_EQ(std::string(e.what()),
                  "Musterdatei '/nonexistent/muster.txt' lässt sich nicht lesen: No such file or directory");
    }
}

// Each test gets its own simulated machine, installed before its body runs.
class FilePatterns : public ::testing::Test {
protected:
    void SetUp() override { m.install(); }
    SimMachine m;
};

TEST_F(FilePatterns, StepsWaitTheirLengthInIntervalsAndTheCycleEndsAtAKey)
{
    // counts is the length of one cycle, the sum of the step lengths times 100: the first case has
    // (1 + 3 + 2) * 100 = 600, with writes at 0, 100 and 400. In the second, "dunkel" adds a write
    // of 0 at 300 that takes no time of its own.
    const struct {
        const char* file;
        std::vector<LampWrite> cycle;  // with V = 100, one cycle from 0
        long double counts;
    } cases[] = {
        {"muster A\ntaste F1\n10000000\n01000000 3\n11111111 2\n", {{0, 1}, {100, 2}, {400, 255}}, 600},
        {"muster A\ntaste F1\ndunkel\n24 2\n66\n", {{0, 24}, {200, 66}, {300, 0}}, 300},
        {"muster A\ntaste F1\n0 1000\n", {{0, 0}}, 100000},
    };
    for (const auto& c : cases) {
        // A new machine for each case, since the expected writes, times and polls all count from
        // zero.
        m = SimMachine{};
        m.install();
        const auto patterns = read(c.file);
        // A key in the middle of the second cycle ends it at its end.
        m.keyboard.type("x", 1.5L * c.counts);
        run_file_pattern(patterns[0], 100);
        std::vector<LampWrite> expected = c.cycle;
        // The second cycle repeats the first, shifted by one cycle: the write at 400 comes again
        // at 1000. With "dunkel" the 0 that ends the first cycle and the first step of the second
        // share the time 300.
        for (const LampWrite& w : c.cycle)
            expected.push_back({w.counts + c.counts, w.byte});
        EXPECT_EQ(m.lamps.writes, expected) << c.file;
        EXPECT_EQ(logical_counts(), 2 * c.counts) << c.file;
        // One poll a cycle: the keyboard is asked at the end of a cycle and not between its steps.
        EXPECT_EQ(m.keyboard.polls, 2) << c.file;
        EXPECT_EQ(last_key, "x");
    }
}

TEST_F(FilePatterns, TheMenuRunsAFilePatternOnItsKeyAndDispatchesTheKeyThatEndsIt)
{
    // The menu and the intro take their file patterns from this variable, so it has to be set
    // before dispatch_key or run_intro.
    file_patterns = read("muster A\ntaste F1\n10000001\n00011000 2\n");
    const MenuVariant menu{};
    const auto table = command_table(menu);
    last_key = f1;
    // The key is typed before the pattern starts, and still one whole cycle is played: 129 at 0,
    // then 24 at 1000.
    m.keyboard.type("5");
    step_interval = 1000;
    EXPECT_EQ(dispatch_key(table, menu), MenuNext::dispatch);
    EXPECT_EQ(m.lamps.writes, (std::vector<LampWrite>{{0, 129}, {1000, 24}}));
    // The key that ended the pattern is left in last_key, and the result dispatch lets the menu
    // take it as its next command.
    EXPECT_EQ(last_key, "5");
    // Unbound keys beside it stay no command.
    last_key = f2;
    EXPECT_EQ(dispatch_key(table, menu), MenuNext::dispatch);
    EXPECT_EQ(last_key, "0");
}

TEST_F(FilePatterns, TheIntroRunsTheFilePatternsThatAskForItAfterTheTwelve)
{
    // A and C carry "intro", B does not, so B's byte 6 must not appear between theirs.
    file_patterns = read("muster A\ntaste F1\nintro\n10000001\nmuster B\ntaste F2\n01100000\n"
                         "muster C\ntaste F3\nintro\n00000011 3\n");
    // Fourteen keys: one for each of the twelve and one each for A and C, so the last one taken is
    // "n".
    m.keyboard.type_all("abcdefghijklmn");
    run_intro(1000);
    const std::vector<std::uint8_t> bytes = m.lamps.bytes();
    ASSERT_GE(bytes.size(), 3u);
    // ... the random byte, A's byte, C's byte, then all off.
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.end() - 3, bytes.end()), (std::vector<std::uint8_t>{129, 192, 0}));
    // The write before the last is C's. Its one step lasts 3 * 1000 counts, and the intro ends
    // right then, so the final all-off adds no time.
    EXPECT_EQ(m.lamps.writes[m.lamps.writes.size() - 2].counts + 3000, logical_counts());
    EXPECT_EQ(last_key, "n");
}

}  // namespace
}  // namespace lampcore
