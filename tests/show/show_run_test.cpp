// SPDX-License-Identifier: MIT
// The show options on the real programs over
// pipes, under virtual time: the lamp trace of each feature, and the
// refusal of bad files before anything is shown.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sys/stat.h>

#include "child_process.h"

namespace funkelwerk_test {
namespace {

const std::string program_a = FUNKELWERK_A;
const std::string program_c = FUNKELWERK_C;

// One lamp write of the trace: the logical time in counts and the byte.
struct Write {
    long double counts;
    int byte;
    bool operator==(const Write&) const = default;
};

std::ostream& operator<<(std::ostream& o, const Write& w) { return o << "{" << w.counts << ", " << w.byte << "}"; }

std::vector<Write> trace_writes(const std::string& path)
{
    std::vector<Write> writes;
    for (const TraceWrite& w : read_trace(path))
        writes.push_back({w.counts, w.byte});
    return writes;
}

class ShowRun : public ::testing::Test {
protected:
    TempDir dir;
    std::string trace = dir.file("lamps.trace");

    std::string write_file(const std::string& name, const std::string& text)
    {
        std::ofstream(dir.file(name)) << text;
        return dir.file(name);
    }
    RunResult run(const std::string& program, std::vector<std::string> args, const std::string& input)
    {
        args.insert(args.begin(), program);
        return run_to_end(args, input);
    }
};

TEST_F(ShowRun, AFilePatternRunsOnItsKeyWithItsStepLengths)
{
    const std::string file = write_file("muster.txt", "muster Welle\ntaste x\n10000000\n01000000 3\n");
    // Interval 600: 600000 counts a step.  After the menu: lamps off, then
    // "x" runs one cycle of the file pattern and "5" ends it.
    const auto r = run(program_a, {"--virtual-time", "--patterns", file, "--lamps", "trace:" + trace}, "600\nn\nx5");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::vector<Write> expected = {{0, 0}, {0, 0}, {0, 1}, {600000, 2}, {2400000, 16}};
    EXPECT_EQ(trace_writes(trace), expected);
}

TEST_F(ShowRun, APatternOnTheMicroSignRunsFromPipedTextAndOverlongFormsAreNoKeys)
{
    // Code page 437's 0xE6 is the micro sign U+00B5 (on German keyboards).
    const std::string file = write_file("muster.txt", "muster Mikro\ntaste \u00B5\n10000000\n01000000 3\n");
    // Before it, "u" (fill_up) and the micro sign in overlong forms: no keys.
    const auto r = run(program_a, {"--virtual-time", "--patterns", file, "--lamps", "trace:" + trace},
                       "600\nn\n\xC1\xB5\xE0\x82\xB5\u00B55");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::vector<Write> expected = {{0, 0}, {0, 0}, {0, 1}, {600000, 2}, {2400000, 16}};
    EXPECT_EQ(trace_writes(trace), expected);
}

TEST_F(ShowRun, AFilePatternJoinsTheIntroOnlyWhenTheFileSaysSo)
{
    const std::string plain = write_file("plain.txt", "muster A\ntaste x\n10000001\n00011000 2\n");
    const std::string intro = write_file("intro.txt", "muster A\ntaste x\nintro\n10000001\n00011000 2\n");
    for (const auto& [file, with] : {std::pair{plain, false}, std::pair{intro, true}}) {
        // funkelwerk_c: the menu, then the intro, one key a pattern; then the
        // intro's lamps off, and all off again by the first command "0".
        const auto r = run(program_c, {"--virtual-time", "--patterns", file, "--lamps", "trace:" + trace},
                           with ? "1\nj\nabcdefghijklm" : "1\nj\nabcdefghijkl");
        EXPECT_EQ(r.exit_code, 0) << r.err;
        const std::vector<Write> w = trace_writes(trace);
        ASSERT_GE(w.size(), 6u);
        const std::size_t n = w.size();
        if (with) {
            // ... the random byte, one cycle of the file pattern, off, off.
            EXPECT_EQ(w[n - 4], (Write{w[n - 5].counts + 1000, 129})) << file;
            EXPECT_EQ(w[n - 3], (Write{w[n - 4].counts + 1000, 24})) << file;
            EXPECT_EQ(w[n - 2], (Write{w[n - 3].counts + 2000, 0})) << file;
        } else {
            // ... the dark end of fill_outside_in, the random byte, off, off.
            EXPECT_EQ(w[n - 4].byte, 0) << file;
            EXPECT_EQ(w[n - 2], (Write{w[n - 3].counts + 1000, 0})) << file;
        }
        EXPECT_EQ(w[n - 1], (Write{w[n - 2].counts, 0})) << file;
    }
}

TEST_F(ShowRun, ABadPatternFileIsRefusedBeforeAnythingIsShown)
{
    const struct {
        std::string text;
        std::string says;
    } cases[] = {
        {"muster A\ntaste q\n1\n", "Zeile 2: Taste 'q' ist ein Befehl des Menüs"},
        {"muster A\ntaste x\n1 0\n", "Zeile 3: Länge '0' ist keine ganze Zahl von 1 bis 1000"},
        {"", "kein Muster in der Datei"},
    };
    for (const auto& c : cases) {
        const std::string file = write_file("bad.txt", c.text);
        const auto r = run(program_a, {"--patterns", file}, "600\nn\n");
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "funkelwerk_a: Musterdatei '" + file + "', " + c.says + "\n");
    }
    const auto missing = run(program_a, {"--patterns", dir.file("nichts.txt")}, "");
    EXPECT_EQ(missing.exit_code, 2);
    EXPECT_EQ(missing.out, "");
    EXPECT_NE(missing.err.find("lässt sich nicht lesen"), std::string::npos) << missing.err;
}

TEST_F(ShowRun, WhatIsNoRegularFileIsRefusedWithTheReason)
{
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        std::string path;
        std::string says;  // behind "Musterdatei 'PATH' " or "Ablaufliste 'PATH' "
    } cases[] = {
        {dir.path(), "lässt sich nicht lesen: ist ein Verzeichnis, keine Datei"},
        // Nobody writes the FIFO: reading it would wait for ever.
        {fifo, "lässt sich nicht lesen: ist eine FIFO oder Pipe, keine gewöhnliche Datei (den Inhalt erst in eine "
               "Datei schreiben)"},
        {dir.file("nichts.txt"), "lässt sich nicht lesen: No such file or directory"},
    };
    for (const auto& [option, what] :
         {std::pair{"--patterns", "Musterdatei"}, std::pair{"--playlist", "Ablaufliste"}}) {
        for (const auto& c : cases) {
            const auto r = run_to_end({program_a, option, c.path}, "600\nn\n", std::chrono::seconds(10));
            EXPECT_EQ(r.exit_code, 2) << option << " " << c.path;
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, "funkelwerk_a: " + std::string(what) + " '" + c.path + "' " + c.says + "\n");
        }
        // An empty name is no way to say "no file".
        const auto r = run_to_end({program_a, option, ""}, "600\nn\n", std::chrono::seconds(10));
        EXPECT_EQ(r.exit_code, 2) << option;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "funkelwerk_a: " + std::string(option) +
                             " braucht einen Dateinamen, nicht '' (Hilfe: "
                             "funkelwerk_a --help)\n");
    }
}

TEST_F(ShowRun, BytesFromAFileThatATerminalWouldActOnAreShownEscaped)
{
    // A word that would set the window title, a name with a carriage return.
    const std::string bad = write_file("bad.txt", "muster A\ntaste x\n\x1B]2;owned\x07\n");
    auto r = run(program_a, {"--patterns", bad}, "600\nn\n");
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.err, "funkelwerk_a: Musterdatei '" + bad +
                         "', Zeile 3: unbekanntes Wort '\\x1B]2;owned\\x07' (erwartet: muster, taste, intro, dunkel "
                         "oder Lampen wie 10000001)\n");
    const std::string named = write_file("named.txt", "muster Wel\rle\x1B[2J\ntaste F1\n1\n");
    r = run(program_a, {"--patterns", named, "--help"}, "");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(r.out.find("\n  F1      Wel\\x0Dle\\x1B[2J\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find_first_of("\x1B\r\x07"), std::string::npos);
    // A byte-order mark before the first line is no part of it.
    const std::string marked = write_file("marked.txt", "\xEF\xBB\xBFmuster Welle\ntaste x\n10000000\n");
    r = run(program_a, {"--virtual-time", "--patterns", marked, "--lamps", "trace:" + trace}, "600\nn\nx5");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(trace_writes(trace), (std::vector<Write>{{0, 0}, {0, 0}, {0, 1}, {600000, 16}}));
    // One elsewhere is named.
    const std::string inner = write_file("inner.txt", "muster A\ntaste x\n\xEF\xBB\xBF"
                                                      "1\n");
    r = run(program_a, {"--patterns", inner}, "600\nn\n");
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(r.err.find("Zeile 3: unbekanntes Wort '\\uFEFF1'"), std::string::npos) << r.err;
}

TEST_F(ShowRun, APatternFileCannotBindTheTapOrNudgeKeys)
{
    const std::string file = write_file("muster.txt", "muster A\ntaste Leer\n1\nmuster B\ntaste Hoch\n2\n");
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"--tap"}, "Zeile 2: Taste 'Leer' ist die Taste von --tap"},
        {{"--nudge"}, "Zeile 5: Taste 'Hoch' ist eine Taste von --nudge"},
    };
    for (const auto& [args, says] : cases) {
        std::vector<std::string> all = {"--patterns", file};
        all.insert(all.end(), args.begin(), args.end());
        const auto r = run(program_a, all, "600\nn\n");
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_EQ(r.err, "funkelwerk_a: Musterdatei '" + file + "', " + says + "\n");
    }
}

TEST_F(ShowRun, HelpWithAPatternFileListsItsKeys)
{
    const std::string file = write_file("muster.txt", "muster Welle\ntaste F1\n1\nmuster Blitz\ntaste Ü\nintro\n2\n");
    const auto r = run(program_a, {"--patterns", file, "--help"}, "");
    EXPECT_EQ(r.exit_code, 0);
    const std::string list = "\nTasten der Muster aus " + file + ":\n  F1      Welle\n  Ü       Blitz (im Intro)\n";
    ASSERT_GE(r.out.size(), list.size());
    EXPECT_EQ(r.out.substr(r.out.size() - list.size()), list);
}

// The first cycle of chase_up after the menu (lamps off at start and by the
// first command "0"), with step counts apart.
std::vector<Write> chase_up_cycle(long double step)
{
    std::vector<Write> w = {{0, 0}, {0, 0}};
    for (int i = 0; i < 8; ++i)
        w.push_back({i * step, 1 << i});
    w.push_back({8 * step, 0});
    return w;
}

TEST_F(ShowRun, BpmGivesTheStartIntervalAsOneStepABeat)
{
    const std::string prompt_a = "   Abstand (ist der Abstand zwischem jedem Übergang(600 = 1 sec.)):";
    const struct {
        std::vector<std::string> args;
        std::string input;
        long double step;  // counts
        bool prompt_shown;
    } cases[] = {
        // 120 beats a minute at 600000 counts a second: half a second.
        {{"--bpm", "120"}, "\nn\nq", 300000, true},
        {{"--bpm", "120"}, "  \nn\nq", 300000, true},
        // A typed reply still counts, also 0.
        {{"--bpm", "120"}, "600\nn\nq", 600000, true},
        {{"--bpm", "120"}, "0\nn\nq", 0, true},
        {{"--bpm", "120", "--no-interval-prompt"}, "n\nq", 300000, false},
        {{"--bpm", "112.5", "--no-interval-prompt"}, "n\nq", 320000, false},
        {{"--bpm", "100", "--no-interval-prompt", "--counts-per-second", "1000"}, "n\nq", 600, false},
        // The limits, 1 to 60000 beats a minute: a minute and a millisecond.
        {{"--bpm", "1", "--no-interval-prompt"}, "n\nq", 36000000, false},
        {{"--bpm", "60000", "--no-interval-prompt"}, "n\nq", 600, false},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"--virtual-time", "--lamps", "trace:" + trace};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto r = run(program_a, args, c.input);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(trace_writes(trace), chase_up_cycle(c.step)) << c.input;
        EXPECT_EQ(r.out.find(prompt_a) != std::string::npos, c.prompt_shown) << r.out;
        EXPECT_NE(r.out.find("   Intro ? (j/n): n\n"), std::string::npos) << r.out;
    }
}

TEST_F(ShowRun, NudgeAndTapKeysAreNoCommandsAndNudgesChangeTheNextCycle)
{
    const struct {
        std::vector<std::string> args;
        std::string keys;                // after "600\nn\n"
        std::vector<long double> steps;  // of the chase_up cycles before "5"
    } cases[] = {
        // "9" makes it 5 % shorter, "Q" 5 % longer: 570000, then 598500.
        {{"--nudge=9,Q"}, "q9qQq5", {600000, 570000, 598500}},
        {{"--nudge", "9,Q"}, "q99q5", {600000, 541500}},
        // Taps at one logical time give no beat; they are no command either.
        {{"--tap=9"}, "q999q5", {600000, 600000}},
        {{"--tap", "Q"}, "qQQ5", {600000}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"--virtual-time", "--lamps", "trace:" + trace};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto r = run(program_a, args, "600\nn\n" + c.keys);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        std::vector<Write> expected = {{0, 0}, {0, 0}};
        long double t = 0;
        for (long double step : c.steps) {
            for (int i = 0; i < 8; ++i) {
                expected.push_back({t, 1 << i});
                t += step;
            }
            expected.push_back({t, 0});
        }
        expected.push_back({t, 16});  // lamp 5, no lamps off between
        EXPECT_EQ(trace_writes(trace), expected) << c.keys;
    }
}

// Appends one cycle of chase_up from t, step counts a step; t ends behind it.
void append_chase_up(std::vector<Write>& w, long double& t, long double step)
{
    for (int i = 0; i < 8; ++i) {
        w.push_back({t, 1 << i});
        t += step;
    }
    w.push_back({t, 0});
}

TEST_F(ShowRun, APlaylistRunsEachEntryForItsTimeToTheEndOfACycle)
{
    // --bpm 60: one second a step, 600000 counts; a chase_up cycle is 8 s.
    constexpr long double second = 600000;
    const struct {
        const char* name;
        std::string list;
        std::vector<Write> after_menu;  // behind the lamps off of the start and of the menu
    } cases[] = {
        {"a pattern, then lamps for their time", "einmal\nq 3s\na 2s\n0\n",
         // q ends at the end of its first cycle (8 s), a holds 2 s, then all off.
         [] {
             std::vector<Write> w;
             long double t = 0;
             append_chase_up(w, t, second);
             w.push_back({t, 255});
             w.push_back({t + 2 * second, 0});
             return w;
         }()},
        {"a pattern for three cycles", "q 17s\n1\neinmal\n",
         [] {
             std::vector<Write> w;
             long double t = 0;
             for (int i = 0; i < 3; ++i)
                 append_chase_up(w, t, second);
             w.push_back({t, 1});
             return w;
         }()},
        {"the speed command with its reply", "einmal\ns 300\nq 1s\n5\n",
         // The menu again (lamps off), then chase_up at 300000 counts a step.
         [] {
             std::vector<Write> w = {{0, 0}};
             long double t = 0;
             append_chase_up(w, t, 300000);
             w.push_back({t, 16});
             return w;
         }()},
    };
    for (const auto& c : cases) {
        const std::string list = write_file("liste.txt", c.list);
        const auto r =
            run(program_a, {"--virtual-time", "--playlist", list, "--bpm", "60", "--lamps", "trace:" + trace}, "");
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.err, "");
        std::vector<Write> expected = {{0, 0}, {0, 0}};
        expected.insert(expected.end(), c.after_menu.begin(), c.after_menu.end());
        EXPECT_EQ(trace_writes(trace), expected) << c.name;
        // No questions before the menu.
        const std::string start = r.out.substr(0, r.out.find("Q = Lauflicht hoch"));
        EXPECT_EQ(start, "\n                   Funkelwerk\n\n\n                   Funkelwerk \n\n   ") << c.name;
    }
}

TEST_F(ShowRun, APlaylistWithoutBpmStepsOnceASecond)
{
    const std::string list = write_file("liste.txt", "einmal\nq 1s\n5\n");
    const auto r = run(program_c, {"--virtual-time", "--playlist", list, "--lamps", "trace:" + trace}, "");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::vector<Write> expected = {{0, 0}, {0, 0}};
    long double t = 0;
    append_chase_up(expected, t, 600000);
    expected.push_back({t, 16});
    EXPECT_EQ(trace_writes(trace), expected);
}

TEST_F(ShowRun, APlaylistsHoldsCountOnTheLogicalClockInRealAndVirtualTime)
{
    // "a" holds all lamps on for 300 ms, 180000 counts; "0" then switches
    // them off.  The first column counts every finished wait, the holds too.
    const std::string list = write_file("liste.txt", "einmal\na 300ms\n0\n");
    const std::string vcd = dir.file("lamps.vcd");
    for (const bool virtual_time : {false, true}) {
        std::vector<std::string> args = {"--playlist", list, "--lamps", "trace:" + trace, "--lamps", "vcd:" + vcd};
        if (virtual_time)
            args.insert(args.begin(), "--virtual-time");
        const auto r = run(program_a, args, "");
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(trace_writes(trace), (std::vector<Write>{{0, 0}, {0, 0}, {0, 255}, {180000, 0}}))
            << (virtual_time ? "virtual time" : "real time");
        // The waveform in microseconds: all on at 0, all off at 300 ms.
        EXPECT_NE(read_file(vcd).find("b11111111 )\n$end\n#300000\n"), std::string::npos) << read_file(vcd);
    }
}

TEST_F(ShowRun, ALoopedPlaylistRunsPastTheEndOfInputUntilSigterm)
{
    // 6000 steps a minute: 10 ms a step; q and w take turns.
    const std::string list = write_file("liste.txt", "q 50ms\nw 50ms\n");
    Child child({program_a, "--playlist", list, "--bpm", "6000", "--lamps", "trace:" + trace});
    child.close_input();
    // chase_up, chase_down, chase_up again: the list went round.
    auto went_round = [&] {
        const std::vector<int> bytes = trace_bytes(trace);
        int turns = 0;
        for (std::size_t i = 1; i < bytes.size(); ++i)
            if (bytes[i] == 1 && bytes[i - 1] == 0)
                ++turns;
        return turns >= 2;
    };
    ASSERT_TRUE(eventually(went_round)) << read_file(trace);
    EXPECT_TRUE(child.running());
    child.signal(SIGTERM);
    EXPECT_EQ(child.wait_exit(std::chrono::seconds(20)), 128 + SIGTERM);
    EXPECT_EQ(child.err(), "");
}

TEST_F(ShowRun, ABadPlaylistIsRefusedBeforeAnythingIsShown)
{
    const std::string file = write_file("liste.txt", "q 30s\nq 30\n");
    const auto r = run(program_a, {"--playlist", file}, "");
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "funkelwerk_a: Ablaufliste '" + file +
                         "', Zeile 2: Dauer '30' ist keine Zeit wie 30s, 2m, 1.5h oder 500ms (höchstens 24h)\n");
}

TEST_F(ShowRun, APlaylistReplyThatWouldOverflowAtRunTimeIsRefusedAtStart)
{
    const std::pair<std::string, std::string> cases[] = {
        // 1E36 x 1000 is beyond single precision: the interval overflows.
        {"s 1e36", "Abstand '1e36' ist zu groß: mal 1000 ergibt er einen Überlauf"},
        // A code up to 255 goes through a 16-bit integer.
        {"c -40000", "Code '-40000' ist zu klein: unter -32768 ergibt er einen Überlauf"},
        {"s 1e39", "Antwort '1e39' ist zu groß (Überlauf)"},
        {"c 99999%", "Antwort '99999%' passt nicht zu ihrem Typzeichen"},
    };
    for (const auto& [entry, says] : cases) {
        const std::string file = write_file("liste.txt", "einmal\n" + entry + "\nq 1s\n");
        const auto r = run(program_a, {"--virtual-time", "--playlist", file}, "");
        EXPECT_EQ(r.exit_code, 2) << entry;
        EXPECT_EQ(r.out, "") << entry;
        EXPECT_EQ(r.err, "funkelwerk_a: Ablaufliste '" + file + "', Zeile 2: " + says + "\n");
    }
    // What the prompts take runs: the largest interval, a code above 255
    // (asked again, and the empty reply that follows is 0), the lowest code.
    for (const std::string entry : {"s 3.4e35", "c 40000", "c -32768"}) {
        const std::string file = write_file("liste.txt", "einmal\n" + entry + "\n5\n");
        const auto r = run(program_a, {"--virtual-time", "--playlist", file}, "");
        EXPECT_EQ(r.exit_code, 0) << entry << r.err;
        EXPECT_EQ(r.err, "") << entry;
    }
}

TEST_F(ShowRun, ARepeatingPlaylistInWhichNoTimePassesIsRefused)
{
    const std::string refusal = "danach beginnt die Liste von vorn, ohne dass Zeit vergangen ist, und so immer "
                                "wieder; einem Eintrag eine Zeit geben (etwa 'a 500ms') oder 'einmal' hinzufügen\n";
    // The line named is the last entry's, after which the list starts again.
    const std::pair<const char*, int> refused[] = {
        {"a\n0\n", 2},
        {"s 0\nq\n", 2},
        {"# Speed first\nq\n\ns 0\n", 4},  // from the second pass on q runs at the interval 0
        {"s -5\n+\n1\n", 3},
        {"c 255\n", 1},
    };
    for (const auto& [list, line] : refused) {
        const std::string file = write_file("liste.txt", list);
        const auto r = run(program_a, {"--playlist", file, "--lamps", "trace:" + trace}, "");
        EXPECT_EQ(r.exit_code, 2) << list;
        EXPECT_EQ(r.out, "") << list;
        EXPECT_EQ(r.err, "funkelwerk_a: Ablaufliste '" + file + "', Zeile " + std::to_string(line) + ": " + refusal)
            << list;
    }
    // Lists in which time passes are taken (--help shows them read).
    for (const char* list : {"a\n0 1ms\n", "q\n", "s 0\nq\ns 0.001\nw\n", "s 0\na\neinmal\n", "0\nb\n"}) {
        const std::string file = write_file("liste.txt", list);
        const auto r = run(program_a, {"--playlist", file, "--help"}, "");
        EXPECT_EQ(r.exit_code, 0) << list << r.err;
        EXPECT_EQ(r.err, "") << list;
    }
}

TEST_F(ShowRun, KeysStreamingInWhileAStepWaitsStayInThePipe)
{
    // Steps of 10 s: chase_up looks for its next key after 80 s.  Meanwhile
    // the program reads only a few keys ahead (to time taps and nudges);
    // the others wait in the pipe, which fills up.
    for (const char* option : {"--tap", "--nudge"}) {
        Child child({program_a, "--bpm", "6", "--no-interval-prompt", option});
        child.send("n\nq");
        const int fd = child.input_fd();
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        const std::string keys(4096, 'x');
        std::size_t written = 0;
        constexpr std::size_t enough = 16 << 20;
        for (;;) {
            pollfd p{fd, POLLOUT, 0};
            // Full for two seconds: the program reads no more.
            if (poll(&p, 1, 2000) == 0 || written >= enough)
                break;
            const ssize_t n = write(fd, keys.data(), keys.size());
            if (n > 0)
                written += static_cast<std::size_t>(n);
        }
        EXPECT_LT(written, enough) << option << ": the program read every key that came";
        EXPECT_TRUE(child.running()) << option;
    }
}

TEST_F(ShowRun, BadTempoOptionsAreRefused)
{
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"--bpm", "0"}, "--bpm braucht eine Zahl von 1 bis 60000, nicht '0'"},
        {{"--bpm", "60001"}, "--bpm braucht eine Zahl von 1 bis 60000, nicht '60001'"},
        {{"--bpm", "12x"}, "--bpm braucht eine Zahl von 1 bis 60000, nicht '12x'"},
        {{"--bpm", "nan"}, "--bpm braucht eine Zahl von 1 bis 60000, nicht 'nan'"},
        {{"--no-interval-prompt"}, "--no-interval-prompt braucht --bpm"},
        {{"--tap=q"}, "--tap: Taste 'q' ist ein Befehl des Menüs"},
        {{"--tap=F13"}, "--tap: unbekannte Taste 'F13'"},
        {{"--nudge=Hoch"}, "--nudge braucht zwei Tasten wie 'Hoch,Runter', nicht 'Hoch'"},
        {{"--nudge=Hoch,Hoch"}, "--nudge braucht zwei verschiedene Tasten"},
        {{"--nudge=Hoch,s"}, "--nudge: Taste 's' ist ein Befehl des Menüs"},
        {{"--tap", "--nudge=Leer,Runter"}, "--tap und --nudge brauchen verschiedene Tasten"},
        {{"--control", "udp:9000"}, "--control braucht osc:PORT oder osc:ADRESSE:PORT, nicht 'udp:9000'"},
        {{"--control", "osc:70000"}, "--control braucht osc:PORT oder osc:ADRESSE:PORT, nicht 'osc:70000'"},
        {{"--bpm", "1", "--counts-per-second", "1e37"}, "--bpm mit --counts-per-second ergibt einen zu großen Abstand"},
    };
    for (const auto& [args, says] : cases) {
        const auto r = run(program_a, args, "600\nn\n");
        EXPECT_EQ(r.exit_code, 2) << says;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "funkelwerk_a: " + says + " (Hilfe: funkelwerk_a --help)\n");
    }
}

}  // namespace
}  // namespace funkelwerk_test
