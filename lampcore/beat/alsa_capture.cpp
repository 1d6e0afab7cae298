// SPDX-License-Identifier: MIT
// Capture through ALSA: a thread reads the device period by period, the
// detector hears it, and the beats go into the queue.  A device that goes
// away is told beside the lamps and opened again every second.
#include <alsa/asoundlib.h>
#include <poll.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "beat/alsa_names.h"
#include "beat/beat_detector.h"
#include "beat/beat_source.h"
#include "machine/clock.h"
#include "machine/quiet_thread.h"

namespace lampcore {

namespace {

constexpr unsigned wanted_rate = 48000;
constexpr snd_pcm_uframes_t wanted_period = 256;
// Every wait for the device looks at the stop flag this often.
constexpr int look_ms = 50;
constexpr std::int64_t reopen_ns = 1'000'000'000;
// The time of the first sample is the least estimate of the latest 2 s (of
// at most this many reads).
constexpr std::int64_t anchor_window_ns = 2'000'000'000;
constexpr std::size_t max_anchors = 1024;

struct Pcm {
    snd_pcm_t* pcm = nullptr;
    unsigned rate = 0;
    unsigned channels = 0;
    snd_pcm_format_t format = SND_PCM_FORMAT_S16_LE;
    ~Pcm()
    {
        if (pcm)
            snd_pcm_close(pcm);
    }
};

std::string cause(const std::string& device, int err)
{
    switch (-err) {
    case ENOENT:
    case ENODEV:
    case ENXIO: return "kein Aufnahmegerät '" + device + "'";
    case EBUSY: return "Aufnahmegerät '" + device + "' ist belegt (ein anderes Programm nimmt dort auf)";
    default: return "Aufnahmegerät '" + device + "': " + snd_strerror(err);
    }
}

// The sample formats the device can still give, as ALSA names them.
std::string formats_offered(snd_pcm_t* pcm, snd_pcm_hw_params_t* hw)
{
    std::string list;
    for (int f = 0; f <= SND_PCM_FORMAT_LAST; ++f) {
        const auto format = static_cast<snd_pcm_format_t>(f);
        const char* name = snd_pcm_format_name(format);
        if (name && snd_pcm_hw_params_test_format(pcm, hw, format) == 0)
            list += (list.empty() ? "" : ", ") + std::string(name);
    }
    return list.empty() ? "kein Format" : list;
}

// The same device through ALSA's plug layer, which converts the format.
std::string converting_name(const std::string& device)
{
    return device.starts_with("hw:") ? "plug" + device : "plug:" + device;
}

// Opens and sets up the device; the message names the cause.
std::unique_ptr<Pcm> open_pcm(const std::string& device, std::string& why)
{
    auto p = std::make_unique<Pcm>();
    int err = snd_pcm_open(&p->pcm, device.c_str(), SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK);
    if (err < 0) {
        p->pcm = nullptr;
        why = cause(device, err);
        return nullptr;
    }
    snd_pcm_hw_params_t* hw;
    snd_pcm_hw_params_alloca(&hw);
    snd_pcm_hw_params_any(p->pcm, hw);
    snd_pcm_hw_params_set_access(p->pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED);
    bool format = false;
    for (snd_pcm_format_t f : {SND_PCM_FORMAT_S16_LE, SND_PCM_FORMAT_S32_LE, SND_PCM_FORMAT_FLOAT_LE})
        if (snd_pcm_hw_params_set_format(p->pcm, hw, f) == 0) {
            p->format = f;
            format = true;
            break;
        }
    if (!format) {
        why = "Aufnahmegerät '" + device + "' gibt nur " + formats_offered(p->pcm, hw) +
              ", keines der Formate S16_LE, S32_LE, FLOAT_LE; '" + converting_name(device) + "' wandelt um";
        return nullptr;
    }
    unsigned channels = 1;
    snd_pcm_hw_params_set_channels_near(p->pcm, hw, &channels);
    unsigned rate = wanted_rate;
    snd_pcm_hw_params_set_rate_near(p->pcm, hw, &rate, nullptr);
    snd_pcm_uframes_t period = wanted_period;
    snd_pcm_hw_params_set_period_size_near(p->pcm, hw, &period, nullptr);
    snd_pcm_uframes_t buffer = period * 8;
    snd_pcm_hw_params_set_buffer_size_near(p->pcm, hw, &buffer);
    if ((err = snd_pcm_hw_params(p->pcm, hw)) < 0) {
        why = "Aufnahmegerät '" + device + "' lässt sich nicht einstellen (" + snd_strerror(err) + ")";
        return nullptr;
    }
    snd_pcm_hw_params_get_channels(hw, &p->channels);
    snd_pcm_hw_params_get_rate(hw, &p->rate, nullptr);
    if (p->rate < 8000 || p->channels < 1) {
        why = "Aufnahmegerät '" + device + "' gibt nur " + std::to_string(p->rate) + " Hz";
        return nullptr;
    }
    // The device's count of frames with the monotonic time it was taken
    // at, where it can give that.
    snd_pcm_sw_params_t* sw;
    snd_pcm_sw_params_alloca(&sw);
    if (snd_pcm_sw_params_current(p->pcm, sw) == 0) {
        snd_pcm_sw_params_set_tstamp_mode(p->pcm, sw, SND_PCM_TSTAMP_ENABLE);
        snd_pcm_sw_params_set_tstamp_type(p->pcm, sw, SND_PCM_TSTAMP_TYPE_MONOTONIC);
        snd_pcm_sw_params(p->pcm, sw);
    }
    if ((err = snd_pcm_start(p->pcm)) < 0) {
        why = "Aufnahmegerät '" + device + "' startet nicht (" + snd_strerror(err) + ")";
        return nullptr;
    }
    return p;
}

class AudioInput final : public BeatInput {
public:
    AudioInput(std::string device, BeatQueue& queue, std::unique_ptr<Pcm> pcm)
        : device_(std::move(device)), queue_(queue), pcm_(std::move(pcm))
    {
        thread_ = quiet_thread([this] { run(); });
    }
    ~AudioInput() override
    {
        stop_ = true;
        thread_.join();
    }

private:
    void run();
    bool read_some();
    std::int64_t first_sample_ns(std::size_t just_read);
    void notice(const std::string& text) { queue_.push(text_event(BeatEvent::Kind::notice, 0, text)); }

    std::string device_;
    BeatQueue& queue_;
    std::unique_ptr<Pcm> pcm_;
    std::optional<BeatDetector> detector_;
    std::uint64_t fed_ = 0;  // frames the detector has heard
    // (time of the estimate, the first sample's time it gives): the least
    // estimate in front, later and greater ones behind it.
    std::deque<std::pair<std::int64_t, std::int64_t>> anchors_;
    std::vector<char> raw_;
    std::vector<float> mono_;
    std::vector<BeatEvent> events_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// When the first sample the detector heard was captured.  After a read
// the device tells how many frames wait and when it counted them (or the
// time is now); the frames up to then were captured before that time.  A
// read that comes late, as on a busy machine, gives a late estimate: the
// least of the latest 2 s is the read soonest after its frames came, and
// the window follows a device clock that drifts against the system's.
std::int64_t AudioInput::first_sample_ns(std::size_t just_read)
{
    Pcm& p = *pcm_;
    snd_pcm_uframes_t avail = 0;
    snd_htimestamp_t ts{};
    std::int64_t at = 0;
    if (snd_pcm_htimestamp(p.pcm, &avail, &ts) == 0 && (ts.tv_sec != 0 || ts.tv_nsec != 0)) {
        at = static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
    } else {
        avail = static_cast<snd_pcm_uframes_t>(std::max<snd_pcm_sframes_t>(0, snd_pcm_avail_update(p.pcm)));
        at = monotonic_ns();
    }
    const double frames = static_cast<double>(fed_ + just_read + avail);
    const std::int64_t estimate = at - std::llround(frames * 1e9 / p.rate);
    while (!anchors_.empty() && (anchors_.front().first < at - anchor_window_ns || anchors_.size() >= max_anchors))
        anchors_.pop_front();
    while (!anchors_.empty() && anchors_.back().second >= estimate)
        anchors_.pop_back();
    anchors_.emplace_back(at, estimate);
    return anchors_.front().second;
}

bool AudioInput::read_some()
{
    Pcm& p = *pcm_;
    const std::size_t frame_bytes = static_cast<std::size_t>(snd_pcm_format_physical_width(p.format) / 8) * p.channels;
    const snd_pcm_uframes_t chunk = 1024;
    raw_.resize(chunk * frame_bytes);
    mono_.resize(chunk);
    for (;;) {
        const snd_pcm_sframes_t got = snd_pcm_readi(p.pcm, raw_.data(), chunk);
        if (got == -EAGAIN)
            return true;
        if (got < 0) {
            // An overrun: the detector starts afresh on the new time.
            if (snd_pcm_recover(p.pcm, static_cast<int>(got), 1) == 0 && snd_pcm_start(p.pcm) >= 0) {
                detector_.reset();
                return true;
            }
            notice("Aufnahme verloren: " + std::string(snd_strerror(static_cast<int>(got))));
            queue_.push(beat_event(BeatEvent::Kind::lost, monotonic_ns()));
            return false;
        }
        const auto n = static_cast<std::size_t>(got);
        for (std::size_t i = 0; i < n; ++i) {
            float sum = 0;
            for (unsigned c = 0; c < p.channels; ++c) {
                const char* at = raw_.data() + i * frame_bytes + c * (frame_bytes / p.channels);
                if (p.format == SND_PCM_FORMAT_S16_LE) {
                    std::int16_t v;
                    std::memcpy(&v, at, sizeof v);
                    sum += static_cast<float>(v) / 32768.0f;
                } else if (p.format == SND_PCM_FORMAT_S32_LE) {
                    std::int32_t v;
                    std::memcpy(&v, at, sizeof v);
                    sum += static_cast<float>(v) / 2147483648.0f;
                } else {
                    float v;
                    std::memcpy(&v, at, sizeof v);
                    sum += v;
                }
            }
            mono_[i] = sum / static_cast<float>(p.channels);
        }
        if (!detector_) {
            fed_ = 0;
            anchors_.clear();
            detector_.emplace(p.rate, first_sample_ns(n));
        } else {
            detector_->set_origin(first_sample_ns(n));
        }
        events_.clear();
        detector_->feed(mono_.data(), n, events_);
        fed_ += n;
        for (BeatEvent& e : events_)
            queue_.push(std::move(e));
        if (n < chunk)
            return true;
    }
}

void AudioInput::run()
{
    // Named for top -H and for the benchmark that reads its CPU time.
    pthread_setname_np(pthread_self(), "Aufnahme");
    std::int64_t next_open = 0;
    while (!stop_) {
        if (!pcm_) {
            const std::int64_t now = monotonic_ns();
            if (now >= next_open) {
                std::string why;
                pcm_ = open_pcm(device_, why);
                next_open = now + reopen_ns;
                if (pcm_)
                    notice("");
            }
            if (!pcm_) {
                ::poll(nullptr, 0, look_ms);
                continue;
            }
            detector_.reset();
        }
        const int count = snd_pcm_poll_descriptors_count(pcm_->pcm);
        std::vector<pollfd> fds(static_cast<std::size_t>(std::max(count, 1)));
        snd_pcm_poll_descriptors(pcm_->pcm, fds.data(), static_cast<unsigned>(count));
        const int ready = ::poll(fds.data(), static_cast<nfds_t>(count), look_ms);
        if (ready < 0 && errno != EINTR)
            break;
        if (ready <= 0)
            continue;
        unsigned short revents = 0;
        snd_pcm_poll_descriptors_revents(pcm_->pcm, fds.data(), static_cast<unsigned>(count), &revents);
        if ((revents & (POLLERR | POLLNVAL | POLLHUP)) && snd_pcm_state(pcm_->pcm) == SND_PCM_STATE_DISCONNECTED) {
            notice("Aufnahmegerät '" + device_ + "' ist weg");
            queue_.push(beat_event(BeatEvent::Kind::lost, monotonic_ns()));
            pcm_.reset();
            continue;
        }
        if (!read_some())
            pcm_.reset();
    }
}

}  // namespace

bool beat_alsa_built() { return true; }

std::unique_ptr<BeatInput> open_audio_input(const std::string& device, BeatQueue& queue)
{
    quiet_alsa();
    const std::string name = device.empty() ? "default" : device;
    std::string why;
    std::unique_ptr<Pcm> pcm = open_pcm(name, why);
    if (!pcm)
        throw BeatError(why + "; Aufnahmegeräte: " + alsa_capture_devices());
    return std::make_unique<AudioInput>(name, queue, std::move(pcm));
}

}  // namespace lampcore
