// SPDX-License-Identifier: MIT
// Sends MIDI bytes into a raw MIDI device of the test machine on time, or
// from a sequencer port of its own that goes when it ends:
//   midi_sender DEVICE|seq:NAME COMMAND...
// with the commands start, stop, continue, "clocks:N:BPM" (N timing clocks
// at BPM beats a minute, 24 a beat, on absolute deadlines), "sleep:MS",
// "note:N" (a note on and off on channel 10).  It prints the monotonic time
// in nanoseconds of each Start, Stop, Continue and of every 24th clock
// ("beat"), and the deadline that clock was due at ("due").
#include <alsa/asoundlib.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

int fd = -1;
snd_seq_t* seq = nullptr;
int seq_port = -1;

std::int64_t now_ns()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

void sleep_until(std::int64_t t)
{
    timespec ts{static_cast<time_t>(t / 1'000'000'000), static_cast<long>(t % 1'000'000'000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

void send(std::initializer_list<unsigned char> bytes)
{
    if (seq) {
        // The sequencer's events for the bytes this test sends.
        const unsigned char* b = bytes.begin();
        snd_seq_event_t ev;
        snd_seq_ev_clear(&ev);
        snd_seq_ev_set_source(&ev, seq_port);
        snd_seq_ev_set_subs(&ev);
        snd_seq_ev_set_direct(&ev);
        switch (b[0]) {
        case 0xF8: ev.type = SND_SEQ_EVENT_CLOCK; break;
        case 0xFA: ev.type = SND_SEQ_EVENT_START; break;
        case 0xFB: ev.type = SND_SEQ_EVENT_CONTINUE; break;
        case 0xFC: ev.type = SND_SEQ_EVENT_STOP; break;
        case 0x99: snd_seq_ev_set_noteon(&ev, 9, b[1], b[2]); break;
        default: snd_seq_ev_set_noteoff(&ev, 9, b[1], 0); break;
        }
        snd_seq_event_output_direct(seq, &ev);
        return;
    }
    const std::string b(bytes.begin(), bytes.end());
    if (write(fd, b.data(), b.size()) != static_cast<ssize_t>(b.size())) {
        std::perror("midi_sender: write");
        std::exit(1);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: midi_sender DEVICE COMMAND...\n");
        return 2;
    }
    const std::string target = argv[1];
    if (target.rfind("seq:", 0) == 0) {
        if (snd_seq_open(&seq, "default", SND_SEQ_OPEN_OUTPUT, 0) < 0) {
            std::fprintf(stderr, "midi_sender: no sequencer\n");
            return 1;
        }
        snd_seq_set_client_name(seq, target.c_str() + 4);
        seq_port = snd_seq_create_simple_port(seq, "out", SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ,
                                              SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
    } else if ((fd = open(argv[1], O_WRONLY)) < 0) {
        std::perror(argv[1]);
        return 1;
    }
    std::int64_t next = now_ns();
    std::int64_t clocks = 0;
    for (int i = 2; i < argc; ++i) {
        const std::string c = argv[i];
        if (c == "start" || c == "stop" || c == "continue") {
            send({static_cast<unsigned char>(c == "start" ? 0xFA : c == "stop" ? 0xFC : 0xFB)});
            next = now_ns();
            std::printf("%s %lld\n", c.c_str(), static_cast<long long>(next));
            if (c != "stop")
                clocks = 0;
        } else if (c.rfind("clocks:", 0) == 0) {
            long n = 0;
            double bpm = 0;
            std::sscanf(c.c_str(), "clocks:%ld:%lf", &n, &bpm);
            const double every = 60e9 / bpm / 24;
            const std::int64_t from = next;
            for (long k = 0; k < n; ++k) {
                const std::int64_t at = from + static_cast<std::int64_t>(static_cast<double>(k) * every);
                sleep_until(at);
                send({0xF8});
                if (clocks++ % 24 == 0)
                    std::printf("beat %lld\ndue %lld\n", static_cast<long long>(now_ns()), static_cast<long long>(at));
            }
            next = from + static_cast<std::int64_t>(static_cast<double>(n) * every);
        } else if (c.rfind("sleep:", 0) == 0) {
            next = now_ns() + std::atol(c.c_str() + 6) * 1'000'000;
            sleep_until(next);
        } else if (c.rfind("note:", 0) == 0) {
            const auto note = static_cast<unsigned char>(std::atoi(c.c_str() + 5));
            send({0x99, note, 100});
            send({0x89, note, 0});
            std::printf("note %lld\n", static_cast<long long>(now_ns()));
        } else {
            std::fprintf(stderr, "midi_sender: unknown command '%s'\n", c.c_str());
            return 2;
        }
    }
    std::fflush(stdout);
    if (seq)
        snd_seq_close(seq);
    return 0;
}
