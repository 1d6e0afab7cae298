// SPDX-License-Identifier: MIT
// funkelwerk_a on pipes: the transcript, the lamp trace, the command line and
// the ways the program ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>

#include "child_process.h"

namespace funkelwerk_test {
namespace {

const std::string program = FUNKELWERK_A;

// Runs funkelwerk_a with the arguments on the given input.
RunResult run(const std::vector<std::string>& args, const std::string& input)
{
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_to_end(argv, input);
}

// The writes of a trace; every line is a comment or a write whose counts
// are a whole number in plain digits (no exponent, no point).
std::vector<TraceWrite> checked_trace(const std::string& text)
{
    std::vector<std::string> unreadable;
    std::vector<TraceWrite> writes = parse_trace(text, &unreadable);
    for (const std::string& line : unreadable)
        ADD_FAILURE() << "not a trace line: " << line;
    for (const TraceWrite& w : writes)
        EXPECT_EQ(w.counts_text.find_first_not_of("0123456789"), std::string::npos) << w.counts_text;
    return writes;
}

class PlainRun : public ::testing::Test {
protected:
    std::string trace_path()
    {
        return (std::filesystem::temp_directory_path() /
                ("funkelwerk-" + std::to_string(getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".trace"))
            .string();
    }
    void TearDown() override { std::filesystem::remove(trace_path()); }
};

TEST_F(PlainRun, TheIntroRunsOneCyclePerKeyUnderVirtualTime)
{
    const auto r = run({"--virtual-time", "--lamps", "trace:" + trace_path()}, "600\nj\nabcdefghijkl");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const auto trace = checked_trace(read_file(trace_path()));

    // Lamps off at start, then one cycle of each intro pattern at 600 x 1000
    // counts a step, the blinks of the half with the bonus, then all off.
    std::vector<std::pair<long double, int>> expected = {{0, 0}};
    long double t = 0;
    auto cycle = [&](const std::vector<int>& bytes, long double wait, bool dark) {
        for (int b : bytes) {
            expected.push_back({t, b});
            t += wait;
        }
        if (dark)
            expected.push_back({t, 0});
    };
    cycle({1, 2, 4, 8, 16, 32, 64, 128}, 600000, true);
    cycle({128, 64, 32, 16, 8, 4, 2, 1}, 600000, true);
    cycle({255, 0}, 310000, false);
    cycle({24, 36, 66, 129}, 600000, true);
    cycle({129, 66, 36, 24}, 600000, true);
    cycle({170, 85}, 310000, false);
    cycle({1, 3, 7, 15, 31, 63, 127, 255}, 600000, true);
    cycle({128, 192, 224, 240, 248, 252, 254, 255}, 600000, true);
    cycle({240, 15}, 610000, false);
    cycle({24, 60, 126, 255}, 600000, true);
    cycle({255, 126, 60, 24}, 600000, true);
    const std::size_t random_at = expected.size();
    cycle({-1}, 600000, false);  // the random byte
    expected.push_back({t, 0});

    ASSERT_GE(trace.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(trace[i].counts, expected[i].first) << "line " << i;
        if (i == random_at) {
            EXPECT_GE(trace[i].byte, 1);
            EXPECT_LE(trace[i].byte, 255);
        } else {
            EXPECT_EQ(trace[i].byte, expected[i].second) << "line " << i;
        }
        if (i > 0) {
            EXPECT_GE(trace[i].ns, trace[i - 1].ns);
        }
    }
}

TEST_F(PlainRun, OnlyTheAnswerJStartsTheIntro)
{
    // With the intro, chase_up runs one cycle before the end of the input
    // is seen; without it the lamps stay off.
    for (const auto& [answer, intro] : {std::pair{"j", true}, std::pair{"J", false}, std::pair{"ja", false},
                                        std::pair{"n", false}, std::pair{"", false}}) {
        SCOPED_TRACE(answer);
        const auto r =
            run({"--virtual-time", "--lamps", "trace:" + trace_path()}, std::string("600\n") + answer + "\n");
        EXPECT_EQ(r.exit_code, 0);
        const auto trace = checked_trace(read_file(trace_path()));
        EXPECT_EQ(std::any_of(trace.begin(), trace.end(), [](const TraceWrite& t) { return t.byte == 1; }), intro);
    }
}

TEST_F(PlainRun, TheTranscriptShowsLinesAndRepliesInUtf8)
{
    const auto r = run({"--virtual-time"}, "abc\r\n0.6\r\nn\r\n");
    EXPECT_EQ(r.exit_code, 0);
    const std::string prompt = "   Abstand (ist der Abstand zwischem jedem Übergang(600 = 1 sec.)):";
    const std::string expected = "\n                   Funkelwerk\n\n" + prompt +
                                 "abc\n\nKorrigieren Sie die Eingabe\n" + prompt + "0.6\n   Intro ? (j/n): n\n";
    EXPECT_EQ(r.out.substr(0, expected.size()), expected);
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
}

TEST_F(PlainRun, AnIntervalBeyondTheSingleRangeStopsWithTheOverflowReport)
{
    // The reply as a line, and as the last line of the input, without LF.
    for (const auto& [reply, input] : {std::pair{"1E38", "1E38\nj\n"}, std::pair{"1E36", "1E36"}}) {
        SCOPED_TRACE(input);
        const auto r = run({}, input);
        EXPECT_EQ(r.exit_code, 0);
        const std::size_t at = r.out.find(reply);
        ASSERT_NE(at, std::string::npos) << r.out;
        const std::string tail = r.out.substr(at);
        // The prompt line, a new line, the report, and no key prompt on pipes.
        ASSERT_GE(tail.size(), 6u);
        EXPECT_EQ(tail.substr(0, 6), std::string(reply) + "\n\n");
        const std::string report = tail.substr(6);
        const std::string head = "Überlauf in Modul funkelwerk_a an Adresse ";
        EXPECT_EQ(report.substr(0, head.size()), head);
        EXPECT_EQ(report.size(), head.size() + 9 + 1) << report;
        EXPECT_EQ(r.out.find("Beliebige Taste"), std::string::npos);
    }
}

TEST_F(PlainRun, APipedReplyHoldsItsFirst255Characters)
{
    // 252 blanks and 600 are the first 255 characters: the interval 600.
    // The x behind them is dropped, or the reply would be refused.
    const std::string reply = std::string(252, ' ') + "600";
    for (const char* line_end : {"\n", "\r\n"}) {
        SCOPED_TRACE(line_end == std::string("\n") ? "LF" : "CR LF");
        const auto r = run({"--virtual-time"}, reply + "x" + line_end + "n" + line_end);
        EXPECT_EQ(r.exit_code, 0);
        const std::string prompt = "(600 = 1 sec.)):";
        const std::string expected = prompt + reply + "\n   Intro ? (j/n): n\n";
        EXPECT_NE(r.out.find(expected), std::string::npos) << r.out;
    }
}

TEST_F(PlainRun, EndOfInputEndsTheProgramAtAnyPoint)
{
    for (const char* input : {"", "60", "600\n", "600\nj\n", "600\nj\nab"}) {
        const auto r = run({"--virtual-time"}, input);
        EXPECT_EQ(r.exit_code, 0) << input;
        EXPECT_EQ(r.err, "") << input;
        // Also in the middle of a prompt, the last line is ended.
        ASSERT_FALSE(r.out.empty()) << input;
        EXPECT_EQ(r.out.back(), '\n') << input;
    }
}

TEST_F(PlainRun, Utf8KeysEndPatternsAndUnknownCharactersAreDropped)
{
    // "€" is no key of code page 437: only "ü" and the eleven letters count.
    const auto r = run({"--virtual-time", "--lamps", "trace:" + trace_path()}, "1\nj\n€ü€bcdefghijkl");
    EXPECT_EQ(r.exit_code, 0);
    const auto trace = checked_trace(read_file(trace_path()));
    // The first key ends chase_up after one cycle: the second pattern starts at 8 steps.
    ASSERT_GT(trace.size(), 11u);
    EXPECT_EQ(trace[10].byte, 128);
    EXPECT_EQ(trace[10].counts, 8000.0L);
}

struct UsageCase {
    std::vector<std::string> args;
    const char* says;
};

TEST_F(PlainRun, BadCommandLinesGiveOneLineAndExitCodeTwo)
{
    const UsageCase cases[] = {
        {{"--bogus"}, "unbekannte Option '--bogus'"},
        {{"--lamps"}, "braucht einen Wert"},
        {{"--lamps", "laser"}, "unbekannte Lampenausgabe 'laser'"},
        {{"--lamps", "trace:"}, "Dateinamen"},
        {{"--counts-per-second", "0"}, "positive Zahl"},
        {{"--counts-per-second", "12abc"}, "positive Zahl"},
        {{"--realtime=0"}, "Priorität von 1 bis 99, nicht '0'"},
        {{"--realtime=100"}, "Priorität von 1 bis 99, nicht '100'"},
        {{"--realtime=hoch"}, "Priorität von 1 bis 99, nicht 'hoch'"},
        {{"--realtime", "--virtual-time"}, "--realtime und --virtual-time schließen sich aus"},
        {{"extra"}, "unerwartetes Argument 'extra'"},
        {{"--lamps", "trace:/nonexistent-dir/t.txt"}, "kann nicht angelegt werden"},
        // One count shorter than the finest unit of a waveform dump.
        {{"--counts-per-second", "1e300", "--lamps", "vcd:/nonexistent-dir/x.vcd"},
         "ein Zählschritt wäre kürzer als 1 fs, die feinste Zeiteinheit einer VCD-Datei"},
    };
    for (const auto& c : cases) {
        const auto r = run(c.args, "600\nn\n");
        EXPECT_EQ(r.exit_code, 2) << c.says;
        EXPECT_EQ(r.out, "") << c.says;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(r.err.rfind("funkelwerk_a: ", 0), 0u) << r.err;
    }
}

// Two outputs on one file would mix their streams into garbage: refused at
// the start, by whatever paths the file is named, and before either output
// touches it.
TEST_F(PlainRun, TheSameFileForTwoOutputsIsRefused)
{
    TempDir dir;
    std::filesystem::create_directory(dir.file("sub"));
    std::FILE* existing = std::fopen(dir.file("kept").c_str(), "w");
    ASSERT_NE(existing, nullptr);
    std::fputs("kept\n", existing);
    std::fclose(existing);
    std::filesystem::create_hard_link(dir.file("kept"), dir.file("hard"));
    std::filesystem::create_symlink(dir.file("kept"), dir.file("soft"));
    struct Case {
        std::string first;
        std::string second;
    };
    const Case cases[] = {
        {"trace:" + dir.file("x"), "vcd:" + dir.file("x")},
        {"vcd:" + dir.file("x"), "vcd:" + dir.file("x")},
        {"trace:" + dir.file("x"), "vcd:" + dir.file("sub/../x")},
        {"trace:" + dir.file("x"), "trace:" + dir.path() + "/./x"},
        {"trace:" + dir.file("kept"), "vcd:" + dir.file("hard")},
        {"vcd:" + dir.file("soft"), "trace:" + dir.file("kept")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first + " " + c.second);
        const auto r = run({"--lamps", c.first, "--lamps", "panel", "--lamps", c.second}, "600\nn\n");
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "funkelwerk_a: --lamps " + c.first + " und --lamps " + c.second +
                             " schreiben in dieselbe Datei; jede Ausgabe braucht ihre eigene (Hilfe: funkelwerk_a "
                             "--help)\n");
        EXPECT_FALSE(std::filesystem::exists(dir.file("x")));
        EXPECT_EQ(read_file(dir.file("kept")), "kept\n");
    }
    // Different files, and the null device for both, are fine.
    for (const auto& [first, second] : {std::pair{"trace:" + dir.file("a"), "vcd:" + dir.file("sub/a")},
                                        std::pair{std::string("trace:/dev/null"), std::string("vcd:/dev/null")}}) {
        SCOPED_TRACE(first + " " + second);
        const auto r = run({"--virtual-time", "--lamps", first, "--lamps", second}, "600\nn\n");
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.err, "");
    }
}

TEST_F(PlainRun, HelpAndVersionNameTheVariant)
{
    const auto help = run({"--help"}, "");
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_NE(help.out.find("Variante A"), std::string::npos);
    EXPECT_NE(help.out.find("--lamps"), std::string::npos);
    EXPECT_NE(help.out.find("--realtime[=PRIORITÄT]"), std::string::npos);
    const auto version = run({"--version"}, "");
    EXPECT_EQ(version.exit_code, 0);
    EXPECT_EQ(version.out.rfind("funkelwerk_a (Funkelwerk) " FUNKELWERK_VERSION "\n", 0), 0u) << version.out;
    EXPECT_NE(version.out.find("Lizenz: MIT"), std::string::npos) << version.out;
}

TEST_F(PlainRun, RealTimeStepsFollowTheCountRate)
{
    // 6000 counts a step at 600000 counts a second, and 10 counts a step at
    // 1000 counts a second: 10 ms steps.
    const std::pair<std::vector<std::string>, const char*> cases[] = {
        {{}, "6"},
        {{"--counts-per-second", "1000"}, "0.01"},
    };
    for (const auto& [options, interval] : cases) {
        SCOPED_TRACE(interval);
        std::vector<std::string> args = {"--lamps", "trace:" + trace_path()};
        args.insert(args.end(), options.begin(), options.end());
        // steady_clock is CLOCK_MONOTONIC.
        const auto started = std::chrono::steady_clock::now();
        // No intro; one cycle of chase_up, then the input ends.
        const auto r = run(args, std::string(interval) + "\nn\nq");
        const auto ended = std::chrono::steady_clock::now();
        const long long run_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(ended - started).count();
        EXPECT_EQ(r.exit_code, 0);
        const auto trace = checked_trace(read_file(trace_path()));
        // The clock's reading at the start, before the first write: the
        // program started within the run, and its last write came before
        // the run ended.
        const std::vector<std::string> lines = read_lines(trace_path());
        ASSERT_GE(lines.size(), 2u);
        long long start_ns = -1;
        ASSERT_EQ(std::sscanf(lines[1].c_str(), "# start CLOCK_MONOTONIC %lld", &start_ns), 1) << lines[1];
        EXPECT_GE(start_ns, started.time_since_epoch().count());
        ASSERT_FALSE(trace.empty());
        EXPECT_LE(start_ns + trace.back().ns, ended.time_since_epoch().count());
        // Off at the start and for the menu, the eight lamps, off at the end.
        ASSERT_EQ(trace.size(), 11u);
        // Eight steps of chase_up take at least 80 ms of real time.
        EXPECT_GE(trace[10].ns - trace[2].ns, 80'000'000);
        // The nanoseconds count from the program's start: none lies outside the run.
        for (const TraceWrite& t : trace) {
            EXPECT_GE(t.ns, 0);
            EXPECT_LE(t.ns, run_ns);
        }
    }
}

}  // namespace
}  // namespace funkelwerk_test
