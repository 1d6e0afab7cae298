// SPDX-License-Identifier: MIT
// funkelwerk_beat_bench: how well the light follows the beat of the test
// tracks, and what hearing the beats costs.
//   funkelwerk_beat_bench [--tracks DIR] [--minutes N]
// Makes the test tracks with tests/beat/make_tracks.sh (sox) unless --tracks
// names a folder that holds them, runs funkelwerk_a with --beat file: on each
// under virtual time, and prints per track: the beat from which on every
// step starts on a beat, the step starts' distance from the true beats after
// it (p50, p95, max), the tempo error, and the beats it takes to follow a
// change or the end of a silence.  Then the CPU time the detector takes for
// N minutes (default 2) of a drum loop at 48 kHz, as a share of one core.
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sndfile.h>

#include "beat/beat_detector.h"
#include "process.h"

namespace {

constexpr double counts_per_second = 600000;

std::vector<double> read_numbers(const std::string& path, int column)
{
    std::vector<double> v;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream words(line);
        double x = 0;
        for (int i = 0; i <= column; ++i)
            words >> x;
        v.push_back(x);
    }
    return v;
}

double quantile(std::vector<double> v, double q)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(q * static_cast<double>(v.size())))];
}

double nearest(const std::vector<double>& times, double t)
{
    double best = 1e9;
    for (double x : times)
        best = std::min(best, std::abs(x - t));
    return best;
}

// The step starts of a run of chase_up on the track.
std::vector<double> run_track(const std::string& program, const std::string& dir, const std::string& track)
{
    const std::string list = dir + "/bench-list.txt", trace = dir + "/" + track + ".trace";
    std::ofstream(list) << "q 30s\neinmal\n";
    bench::Process p({program, "--virtual-time", "--playlist", list, "--bpm", "100", "--beat",
                      "file:" + dir + "/" + track + ".wav", "--lamps", "trace:" + trace});
    p.close_input();
    rusage usage{};
    if (p.wait_exit(usage) != 0) {
        std::fprintf(stderr, "funkelwerk_beat_bench: %s failed on %s\n", program.c_str(), track.c_str());
        std::exit(1);
    }
    std::vector<double> starts;
    for (double c : read_numbers(trace, 0)) {
        const double t = c / counts_per_second;
        if (starts.empty() || t != starts.back())
            starts.push_back(t);
    }
    if (!starts.empty())
        starts.erase(starts.begin());
    return starts;
}

// The first beat from which on every beat up to the last has a step within
// 5 ms of it, searched from `from`; -1 for none.
int locked_from(const std::vector<double>& beats, const std::vector<double>& starts, std::size_t from, std::size_t to)
{
    std::size_t k = to;
    while (k > from && nearest(starts, beats[k - 1]) < 0.005)
        --k;
    return k == to ? -1 : static_cast<int>(k);
}

double cpu_seconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string tracks;
    double minutes = 2;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--tracks" && i + 1 < argc)
            tracks = argv[++i];
        else if (a == "--minutes" && i + 1 < argc)
            minutes = std::atof(argv[++i]);
        else {
            std::fprintf(stderr, "Aufruf: funkelwerk_beat_bench [--tracks DIR] [--minutes N]\n");
            return 2;
        }
    }
    char made[] = "/tmp/funkelwerk-beat-XXXXXX";
    if (tracks.empty()) {
        tracks = mkdtemp(made);
        if (std::system(("/bin/sh " MAKE_TRACKS " " + tracks + " 2>/dev/null").c_str()) != 0) {
            std::fprintf(stderr, "funkelwerk_beat_bench: making the tracks failed (is sox there?)\n");
            return 1;
        }
    }
    struct Track {
        const char* name;
        double change_at;  // s, 0: none
    };
    const Track list[] = {{"click_60", 0},  {"click_90", 0},          {"click_120", 0},       {"click_128", 0},
                          {"click_140", 0}, {"click_174", 0},         {"swing_120", 0},       {"noise_120", 0},
                          {"drums_120", 0}, {"change_120_140", 12.0}, {"silence_128", 13.375}};
    std::printf("%-16s %8s %9s %9s %9s %12s %10s\n", "track", "lock at", "p50 ms", "p95 ms", "max ms", "tempo err %",
                "follow");
    for (const Track& t : list) {
        const std::vector<double> beats = read_numbers(tracks + "/" + t.name + ".beats", 0);
        const std::vector<double> starts = run_track(FUNKELWERK_A, tracks, t.name);
        std::size_t change = beats.size();
        if (t.change_at > 0)
            change = static_cast<std::size_t>(std::lower_bound(beats.begin(), beats.end(), t.change_at - 1e-6) -
                                              beats.begin());
        const int lock = locked_from(beats, starts, 0, change);
        std::string follow = "-";
        if (change < beats.size()) {
            const int back = locked_from(beats, starts, change, beats.size());
            follow = back < 0 ? "never" : std::to_string(back - static_cast<int>(change)) + " beats";
        }
        // Every step after the lock against its nearest beat, leaving out
        // the stretch after a change until the light follows again.
        std::vector<double> off, intervals;
        const double period = beats[1] - beats[0];
        const double from = lock < 0 ? 1e9 : beats[static_cast<std::size_t>(lock)];
        for (std::size_t i = 0; i < starts.size(); ++i) {
            const double s = starts[i];
            if (s < from || s > beats.back() + 0.001)
                continue;
            if (t.change_at > 0 && s > t.change_at - period && s < t.change_at + 4 * period)
                continue;
            const double d = nearest(beats, s);
            if (d > period)
                continue;  // a silence
            off.push_back(d * 1000);
            if (i + 1 < starts.size() && starts[i + 1] <= beats.back() && s < (t.change_at > 0 ? t.change_at : 1e9))
                intervals.push_back(starts[i + 1] - s);
        }
        const double tempo_error = intervals.empty() ? 0 : (quantile(intervals, 0.5) - period) / period * 100;
        char lock_text[32];
        std::snprintf(lock_text, sizeof lock_text, lock < 0 ? "never" : "beat %d", lock + 1);
        std::printf("%-16s %8s %9.2f %9.2f %9.2f %12.3f %10s\n", t.name, lock_text, quantile(off, 0.5),
                    quantile(off, 0.95), quantile(off, 1.0), tempo_error, follow.c_str());
    }

    // The detector's cost: the drum loop, over and over.
    SF_INFO info{};
    SNDFILE* f = sf_open((tracks + "/drums_120.wav").c_str(), SFM_READ, &info);
    if (!f || info.channels != 1) {
        std::fprintf(stderr, "funkelwerk_beat_bench: cannot read the drum loop\n");
        return 1;
    }
    std::vector<float> loop(static_cast<std::size_t>(info.frames));
    sf_readf_float(f, loop.data(), info.frames);
    sf_close(f);
    lampcore::BeatDetector detector(info.samplerate);
    std::vector<lampcore::BeatEvent> events;
    const auto total = static_cast<std::size_t>(minutes * 60 * info.samplerate);
    const double before = cpu_seconds();
    constexpr std::size_t period = 256;  // a capture period
    for (std::size_t done = 0; done < total; done += period) {
        const std::size_t at = done % (loop.size() - period);
        detector.feed(loop.data() + at, period, events);
        events.clear();
    }
    const double cpu = cpu_seconds() - before;
    std::printf(
        "\ndetector: %.1f min of sound at %d Hz in periods of %zu frames took %.3f s of CPU: %.2f %% of a core\n",
        minutes, info.samplerate, period, cpu, cpu / (minutes * 60) * 100);
    if (tracks == made)
        std::system(("rm -rf " + tracks).c_str());
    return 0;
}
