// SPDX-License-Identifier: MIT
// Plays a click track into an ALSA playback device of the test machine and
// says when each click is heard:
//   click_player DEVICE BPM COUNT
// 1 s of silence, then COUNT clicks (20 ms of 1500 Hz) at BPM beats a
// minute, 48 kHz mono S16_LE written 256 frames at a time into a buffer
// of 200 ms (a busy machine does not starve it).  For each click it
// prints "click NS": the CLOCK_MONOTONIC time at which the click's first
// frame leaves the device (the time of the write plus the frames still
// queued before it), so that a program capturing it can be timed against
// it on the same clock.
#include <alsa/asoundlib.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace {

constexpr unsigned rate = 48000;
constexpr snd_pcm_uframes_t period = 256;

std::int64_t now_ns()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

int fail(const char* what, int err)
{
    std::fprintf(stderr, "click_player: %s: %s\n", what, snd_strerror(err));
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: click_player DEVICE BPM COUNT\n");
        return 2;
    }
    const double bpm = std::atof(argv[2]);
    const long count = std::atol(argv[3]);
    snd_pcm_t* pcm = nullptr;
    int err = snd_pcm_open(&pcm, argv[1], SND_PCM_STREAM_PLAYBACK, 0);
    if (err < 0)
        return fail(argv[1], err);
    if ((err = snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 1, rate, 0, 200000)) < 0)
        return fail("set_params", err);
    snd_pcm_uframes_t buffer = 0, got_period = 0;
    snd_pcm_get_params(pcm, &buffer, &got_period);
    // The playback starts with the first period written.
    snd_pcm_sw_params_t* sw;
    snd_pcm_sw_params_alloca(&sw);
    snd_pcm_sw_params_current(pcm, sw);
    snd_pcm_sw_params_set_start_threshold(pcm, sw, got_period);
    snd_pcm_sw_params(pcm, sw);

    const auto beat_frames = static_cast<std::int64_t>(std::llround(rate * 60.0 / bpm));
    const std::int64_t first = rate;  // 1 s of silence
    const std::int64_t total = first + count * beat_frames;
    const auto click_frames = static_cast<std::int64_t>(rate / 50);
    std::vector<std::int16_t> samples(period);
    for (std::int64_t at = 0; at < total; at += static_cast<std::int64_t>(period)) {
        for (std::size_t i = 0; i < period; ++i) {
            const std::int64_t f = at + static_cast<std::int64_t>(i) - first;
            const std::int64_t in_beat = f < 0 || f >= count * beat_frames ? -1 : f % beat_frames;
            double v = 0;
            if (in_beat >= 0 && in_beat < click_frames) {
                const double t = static_cast<double>(in_beat) / rate;
                v = 0.7 * std::sin(2 * M_PI * 1500 * t) * (1.0 - static_cast<double>(in_beat) / click_frames);
            }
            samples[i] = static_cast<std::int16_t>(std::lround(v * 32767));
        }
        // The frames queued before this period, and the time they were
        // counted; after an underrun the period is written again on the
        // restarted stream.
        snd_pcm_sframes_t delay = 0;
        std::int64_t written = 0;
        snd_pcm_sframes_t n = 0;
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (snd_pcm_state(pcm) != SND_PCM_STATE_RUNNING || snd_pcm_delay(pcm, &delay) < 0)
                delay = 0;
            written = now_ns();
            n = snd_pcm_writei(pcm, samples.data(), period);
            if (n >= 0 || snd_pcm_recover(pcm, static_cast<int>(n), 1) < 0)
                break;
        }
        if (n < 0)
            return fail("write", static_cast<int>(n));
        for (std::size_t i = 0; i < period; ++i) {
            const std::int64_t f = at + static_cast<std::int64_t>(i) - first;
            if (f >= 0 && f < count * beat_frames && f % beat_frames == 0)
                std::printf("click %lld\n", static_cast<long long>(written + (delay + static_cast<std::int64_t>(i)) *
                                                                                 1'000'000'000 / rate));
        }
    }
    snd_pcm_drain(pcm);
    snd_pcm_close(pcm);
    return 0;
}
