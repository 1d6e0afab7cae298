// SPDX-License-Identifier: MIT
// The waveform dump of a real run, read by a real VCD reader: funkelwerk_a
// writes it, gtkwave's vcd2fst converts it to FST and fst2vcd back, and the
// signals that come out must carry the lamp bytes of the run's trace at the
// times of the logical clock.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>
#include <unistd.h>

#include "child_process.h"

namespace funkelwerk_test {
namespace {

// Turns two records of one run into the same form, a list of times and values for each signal, and
// compares them. On one side read_dump parses the VCD text that has been through FST. On the other
// side traced_writes reads the lamp trace, and expected_changes works out from it the changes that
// each lamp and the whole byte must show. The trace is the reference, so the test holds no byte
// list of its own.
struct Signal {
    std::string name;
    int width = 0;
    std::vector<std::pair<long long, std::string>> changes;  // time, value
};

struct Dump {
    // Joined without blanks, so "1 us" and "1us" both read as "1us".
    std::string timescale;
    // Keyed by the bare name: scopes are not looked at, so signals of one name in two scopes would
    // share an entry.
    std::map<std::string, Signal> by_name;
};

// Reads the declarations and value changes of a dump.
Dump read_dump(const std::string& text)
{
    Dump dump;
    std::map<std::string, std::string> names;  // identifier code -> name
    std::istringstream lines(text);
    long long time = 0;
    bool in_timescale = false;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string first;
        if (!(words >> first))
            continue;
        if (in_timescale) {
            if (first == "$end")
                in_timescale = false;
            else
                dump.timescale += first;
        } else if (first == "$timescale") {
            std::string word;
            while (words >> word && word != "$end")
                dump.timescale += word;
            // A line "$timescale 1us $end" is complete here; after "$timescale" alone the next
            // lines supply the text until one starts with "$end".
            in_timescale = word != "$end";
        } else if (first == "$var") {
            std::string type, width, code, name;
            // Only the first word of the name is taken; a range such as "[7:0]" after a blank
            // stays unread.
            words >> type >> width >> code >> name;
            names[code] = name;
            dump.by_name[name].name = name;
            dump.by_name[name].width = std::stoi(width);
        } else if (first[0] == '#') {
            // Holds for all changes up to the next stamp; values before the first stamp count as
            // time 0.
            time = std::stoll(first.substr(1));
        } else if (first[0] == 'b' || first[0] == 'B') {
            std::string code;
            words >> code;
            if (names.contains(code))
                dump.by_name[names[code]].changes.push_back({time, first.substr(1)});
        } else if (first.size() >= 2 && std::string("01xXzZ").find(first[0]) != std::string::npos) {
            const std::string code = first.substr(1);
            if (names.contains(code))
                dump.by_name[names[code]].changes.push_back({time, first.substr(0, 1)});
        }
    }
    return dump;
}

struct TracedWrite {
    long double counts;
    int byte;
};

std::vector<TracedWrite> traced_writes(const std::string& path)
{
    std::vector<TracedWrite> writes;
    for (const std::string& line : read_lines(path)) {
        std::istringstream fields(line);
        TracedWrite w;
        long long ns;
        // The nanoseconds are read only to reach the byte behind them.
        if (line[0] != '#' && fields >> w.counts >> ns >> w.byte)
            writes.push_back(w);
    }
    return writes;
}

// The changes a signal must show: the last byte of every time stamp, where
// the signal's value differs from the one before.
std::vector<std::pair<long long, std::string>> expected_changes(const std::vector<TracedWrite>& writes,
                                                                long double units_per_count, int bit)
{
    std::vector<std::pair<long long, std::string>> at_times;
    for (const TracedWrite& w : writes) {
        // Rounds the absolute count, so errors do not add up from step to step. At 600000 counts a
        // second and 1 us, count 310000 gives 516666.67, so 516667.
        const long long time = std::llround(w.counts * units_per_count);
        std::string value;
        if (bit < 0)
            for (int b = 7; b >= 0; --b)
                value += ((w.byte >> b) & 1) ? '1' : '0';
        else
            value = ((w.byte >> bit) & 1) ? "1" : "0";
        // Needs the writes in time order, as only the last entry is compared.
        if (!at_times.empty() && at_times.back().first == time)
            at_times.back().second = value;
        else
            at_times.push_back({time, value});
    }
    // A second pass, because only the final value of a time counts. When a cycle ends on 128 and
    // the writes 0 and 128 follow at one time stamp, 128 replaces the 0 and no change is left.
    std::vector<std::pair<long long, std::string>> changes;
    for (const auto& entry : at_times)
        if (changes.empty() || changes.back().second != entry.second)
            changes.push_back(entry);
    return changes;
}

TEST(VcdEndToEnd, RoundTripThroughFstKeepsEverySignal)
{
    if (std::string(VCD2FST).empty() || std::string(FST2VCD).empty())
        GTEST_SKIP() << "vcd2fst and fst2vcd are not installed (Debian package gtkwave)";
    struct Case {
        const char* counts_per_second;
        const char* timescale;
        long double units_per_count;
    };
    // In each case the unit is the largest power of ten not longer than one count: 3 counts a
    // second make 333 ms, so 100 ms and 10/3 units a count.
    const Case cases[] = {{"600000", "1us", 1e6L / 600000}, {"1000", "1ms", 1}, {"3", "100ms", 10.0L / 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.counts_per_second);
        TempDir dir;
        // One run must write both files: the intro includes a random byte, which a second run need
        // not repeat.
        const RunResult run =
            run_to_end({FUNKELWERK_A, "--virtual-time", "--counts-per-second", c.counts_per_second, "--lamps",
                        "vcd:" + dir.file("run.vcd"), "--lamps", "trace:" + dir.file("trace")},
                       "600\nj\nabcdefghijkl");
        ASSERT_EQ(run.exit_code, 0) << run.err;
        const RunResult to_fst = run_to_end({VCD2FST, dir.file("run.vcd"), dir.file("run.fst")}, "");
        ASSERT_EQ(to_fst.exit_code, 0) << to_fst.err;
        const RunResult back = run_to_end({FST2VCD, dir.file("run.fst")}, "");
        ASSERT_EQ(back.exit_code, 0) << back.err;

        const Dump dump = read_dump(back.out);
        EXPECT_EQ(dump.timescale, c.timescale);
        const std::vector<TracedWrite> writes = traced_writes(dir.file("trace"));
        // Keeps the comparison from passing on a nearly empty trace; plain_run_test.cpp expects at
        // least 65 writes for the same keys.
        ASSERT_GT(writes.size(), 60u);
        for (int bit = 0; bit < 8; ++bit) {
            const std::string name = "lamp" + std::to_string(bit + 1);
            SCOPED_TRACE(name);
            // Must stop the test here, since at() below throws for a missing name.
            ASSERT_EQ(dump.by_name.count(name), 1u);
            EXPECT_EQ(dump.by_name.at(name).width, 1);
            EXPECT_EQ(dump.by_name.at(name).changes, expected_changes(writes, c.units_per_count, bit));
        }
        ASSERT_EQ(dump.by_name.count("lamps"), 1u);
        EXPECT_EQ(dump.by_name.at("lamps").width, 8);
        EXPECT_EQ(dump.by_name.at("lamps").changes, expected_changes(writes, c.units_per_count, -1));
    }
}

}  // namespace
}  // namespace funkelwerk_test
