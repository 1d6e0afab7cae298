// SPDX-License-Identifier: MIT
// The beats of a recorded track, through libsndfile.
#include <sndfile.h>

#include <vector>

#include "beat/beat_detector.h"
#include "beat/beat_source.h"

namespace lampcore {

// track_none.cpp defines the same two functions for a build without the library, so a program
// links one of the two files, not both.
bool beat_files_built() { return true; }

std::vector<BeatEvent> read_track_beats(const std::string& path)
{
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    // There is no handle to ask after a failed open, so sf_strerror gets a null pointer and tells
    // the reason of that failure.
    if (!file)
        throw BeatError("Takt aus Datei '" + path + "': " + sf_strerror(nullptr) +
                        " (gelesen werden Tonaufnahmen wie WAV, FLAC, Ogg)");
    if (info.channels < 1 || info.samplerate < 8000) {
        // The handle is a plain pointer that nothing closes on a throw, so it is closed first.
        sf_close(file);
        throw BeatError("Takt aus Datei '" + path + "': " + std::to_string(info.samplerate) +
                        " Hz, zu wenig für den Takt (mindestens 8000 Hz)");
    }
    BeatDetector detector(info.samplerate);
    std::vector<BeatEvent> events;
    const auto channels = static_cast<std::size_t>(info.channels);
    constexpr std::size_t frames = 4096;
    std::vector<float> buffer(frames * channels), mono(frames);
    for (;;) {
        // The count is in frames, not samples: a full stereo block of 4096 frames fills 8192
        // floats of the buffer.
        const sf_count_t got = sf_readf_float(file, buffer.data(), frames);
        if (got <= 0)
            break;
        for (std::size_t i = 0; i < static_cast<std::size_t>(got); ++i) {
            float sum = 0;
            for (std::size_t c = 0; c < channels; ++c)
                sum += buffer[i * channels + c];
            // The mean keeps mono in the range of a single channel: 1.0 and 0.5 give 0.75.
            mono[i] = sum / static_cast<float>(channels);
        }
        detector.feed(mono.data(), static_cast<std::size_t>(got), events);
    }
    sf_close(file);
    return events;
}

}  // namespace lampcore
