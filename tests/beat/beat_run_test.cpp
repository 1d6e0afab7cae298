// SPDX-License-Identifier: MIT
// --beat file: on the real program under virtual time: the steps of a
// running light against the known beats of test tracks made with sox, and
// the refusal of bad sources and maps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>

#include "child_process.h"

namespace funkelwerk_test {
namespace {

const std::string program_a = FUNKELWERK_A;
constexpr double counts_per_second = 600000;

// The times (s) at which the lamps change, from a trace, without the
// menu's writes at time 0 and without repeats at one time.
std::vector<double> step_starts(const std::string& trace)
{
    std::vector<double> starts;
    for (const TraceWrite& w : read_trace(trace)) {
        const double t = static_cast<double>(w.counts / counts_per_second);
        if (starts.empty() || t != starts.back())
            starts.push_back(t);
    }
    if (!starts.empty())
        starts.erase(starts.begin());  // the menu
    return starts;
}

std::vector<double> read_beats(const std::string& path)
{
    std::vector<double> beats;
    for (const std::string& line : read_lines(path))
        if (!line.empty())
            beats.push_back(std::stod(line));
    return beats;
}

double nearest(const std::vector<double>& times, double t)
{
    double best = 1e9;
    for (double x : times)
        best = std::min(best, std::abs(x - t));
    return best;
}

class BeatRun : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (std::string(SOX).empty())
            return;
        tracks_ = new TempDir;
        const RunResult r = run_to_end({"/bin/sh", MAKE_TRACKS, tracks_->path()}, "", std::chrono::seconds(120));
        ASSERT_EQ(r.exit_code, 0) << r.err;
    }
    static void TearDownTestSuite()
    {
        delete tracks_;
        tracks_ = nullptr;
    }
    void SetUp() override
    {
#ifndef HAVE_SNDFILE
        GTEST_SKIP() << "built without libsndfile: no --beat file:";
#endif
        if (!tracks_)
            GTEST_SKIP() << "sox is missing (Debian: sox): no test tracks";
    }
    std::string track(const std::string& name) const { return tracks_->file(name); }

    // Runs chase_up for 30 s of logical time on the track's beats.
    std::vector<double> run_on(const std::string& name, std::vector<std::string> extra = {})
    {
        const std::string list = dir.file("liste.txt");
        std::ofstream(list) << "q 30s\neinmal\n";
        const std::string trace = dir.file(name + ".trace");
        std::vector<std::string> args = {
            program_a, "--virtual-time", "--playlist", list, "--bpm", "100", "--beat", "file:" + track(name + ".wav"),
            "--lamps", "trace:" + trace};
        args.insert(args.end(), extra.begin(), extra.end());
        const RunResult r = run_to_end(args, "");
        EXPECT_EQ(r.exit_code, 0) << r.err;
        return step_starts(trace);
    }

    static TempDir* tracks_;
    TempDir dir;
};

TempDir* BeatRun::tracks_ = nullptr;

TEST_F(BeatRun, StepsStartOnTheBeatsOfEachTrack)
{
    // locked_by: the beat from which on every beat starts a step, and from
    // which every step starts on a beat (within 5 ms); back_by: after a
    // tempo change or a silence, the beats it takes to follow.
    struct Case {
        const char* track;
        int locked_by;
        double change_at = 0;  // s; 0: none
        int back_by = 0;
    };
    const Case cases[] = {
        {"click_60", 8},
        {"click_90", 8},
        {"click_120", 10},
        {"click_128", 11},
        {"click_140", 10},
        {"click_174", 12},
        {"swing_120", 8},
        {"noise_120", 14},
        {"drums_120", 10},
        {"change_120_140", 10, 12.0, 3},
        {"silence_128", 10, 13.375, 3},
    };
    for (const Case& c : cases) {
        const std::vector<double> starts = run_on(c.track);
        const std::vector<double> beats = read_beats(track(std::string(c.track) + ".beats"));
        ASSERT_GE(beats.size(), 20u) << c.track;
        const double period = beats[1] - beats[0];
        const double from = beats[static_cast<std::size_t>(c.locked_by)];
        // The stretch after a change the light may take to follow.
        double settle_from = 1e9, settle_to = 0;
        if (c.change_at > 0) {
            settle_from = c.change_at - 0.6 * period;
            const auto first = std::lower_bound(beats.begin(), beats.end(), c.change_at - 1e-6);
            settle_to = *(first + c.back_by);
        }
        for (double b : beats) {
            if (b >= from && (b < settle_from || b >= settle_to)) {
                EXPECT_LT(nearest(starts, b), 0.005) << c.track << ": no step at the beat at " << b << " s";
            }
        }
        for (double s : starts) {
            if (s < from || s > beats.back() + 0.001 || (s >= settle_from && s < settle_to))
                continue;
            const double off = nearest(beats, s);
            if (off > period)
                continue;  // in the silence: the light freewheels
            EXPECT_LT(off, 0.005) << c.track << ": a step at " << s << " s is off the beat";
        }
    }
}

TEST_F(BeatRun, BeatStepsMakeEvenStepsBetweenTheBeats)
{
    for (int n : {2, 4}) {
        const std::vector<double> starts = run_on("click_120", {"--beat-steps", std::to_string(n)});
        int counted = 0;
        for (double s : starts) {
            if (s < 5.0 || s > 19.0)
                continue;
            const double pos = s / (0.5 / n);
            EXPECT_LT(std::abs(pos - std::round(pos)) * 0.5 / n, 0.002) << n << " steps a beat: a step at " << s;
            ++counted;
        }
        // Between 5 s and 19 s: n steps to each of the 28 beats.
        EXPECT_NEAR(counted, 28 * n, 1) << n;
    }
}

TEST_F(BeatRun, BadSourcesAndMapsAreRefusedAtStart)
{
    const std::string text = dir.file("kein_ton.wav");
    std::ofstream(text) << "Das ist kein Ton.\n";
    const std::string map = dir.file("pads.txt");
    std::ofstream(map) << "note 36 taste q\nnote 36 taste w\n";
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{"--beat", "file:" + text}, "Takt aus Datei '" + text + "': "},
        {{"--beat", "file:" + dir.file("fehlt.wav")}, "Takt aus Datei '" + dir.file("fehlt.wav") + "': "},
        {{"--beat", "radio"}, "--beat kennt audio[:GERÄT], file:DATEI und midi[:ANSCHLUSS], nicht 'radio'"},
        {{"--beat", "file:"}, "--beat file: braucht eine Datei"},
        {{"--beat-steps", "3", "--beat", "midi"}, "--beat-steps braucht 1, 2 oder 4, nicht '3'"},
        {{"--beat-steps", "2"}, "--beat-steps braucht --beat"},
        {{"--virtual-time", "--beat", "midi"}, "--beat midi und --virtual-time schließen sich aus"},
        {{"--midi-map", map}, "MIDI-Belegung '" + map + "', Zeile 2: Note 36 steht schon in Zeile 1"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {program_a};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult r = run_to_end(args, "");
        EXPECT_EQ(r.exit_code, 2) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "") << c.message;
    }
}

}  // namespace
}  // namespace funkelwerk_test
