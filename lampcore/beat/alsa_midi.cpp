// SPDX-License-Identifier: MIT
// MIDI input through ALSA: the sequencer (a port of the program's own, or
// connected from a named port) or a raw MIDI device read byte by byte.  A
// thread reads it, MidiClock makes beats and keys of it, and the events go
// into the queue.  A port that goes away is told beside the lamps and
// connected again when it comes back.
#include <alsa/asoundlib.h>
#include <poll.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <thread>
#include <vector>

#include "beat/alsa_names.h"
#include "beat/beat_source.h"
#include "beat/midi_clock.h"
#include "machine/clock.h"
#include "machine/quiet_thread.h"

namespace lampcore {

namespace {

// Every wait for input looks at the stop flag this often.
constexpr int look_ms = 50;

// What both inputs share: the reader thread turns messages and passing time into events through
// clock_ and moves them to the queue. The derived constructor starts the thread last and the
// derived destructor joins it, because run() uses members of the derived class. The queue must
// outlive the object.
class MidiInputBase : public BeatInput {
public:
    MidiInputBase(bool beats, const MidiMap* map, BeatQueue& queue) : clock_(beats, map), queue_(queue) {}

protected:
    void handle(const MidiMessage& m, std::int64_t at_ns)
    {
        events_.clear();
        clock_.take(m, at_ns, events_);
        flush();
    }
    void tick()
    {
        // events_ is scratch space reused by handle() and tick(), both called on the reader thread
        // alone, so it needs no lock. Clearing it first also drops the moved-from events of the
        // last flush().
        events_.clear();
        clock_.tick(monotonic_ns(), events_);
        flush();
    }
    void notice(const std::string& text) { queue_.push(text_event(BeatEvent::Kind::notice, 0, text)); }
    void flush()
    {
        for (BeatEvent& e : events_)
            queue_.push(std::move(e));
    }

    MidiClock clock_;
    BeatQueue& queue_;
    std::vector<BeatEvent> events_;
    // Set by the destructor on the owner's thread and read by the reader thread, hence atomic.
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// ---- the sequencer

class SeqInput final : public MidiInputBase {
public:
    // An empty port name just offers the program's own port and leaves connecting to others. A
    // constructor that throws gets no destructor call, so the failures after the open close seq_
    // by hand.
    SeqInput(const std::string& port, bool beats, const MidiMap* map, BeatQueue& queue)
        : MidiInputBase(beats, map, queue), port_name_(port)
    {
        int err = snd_seq_open(&seq_, "default", SND_SEQ_OPEN_INPUT, SND_SEQ_NONBLOCK);
        if (err < 0)
            throw BeatError(std::string("kein ALSA-Sequencer (/dev/snd/seq): ") + snd_strerror(err) +
                            " (Modul snd-seq geladen?)");
        snd_seq_set_client_name(seq_, "Funkelwerk");
        port_ = snd_seq_create_simple_port(seq_, "Takt", SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE,
                                           SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
        if (port_ < 0) {
            snd_seq_close(seq_);
            throw BeatError(std::string("ALSA-Sequencer: kein eigener Anschluss: ") + snd_strerror(port_));
        }
        // Told when ports come and go.
        snd_seq_connect_from(seq_, port_, SND_SEQ_CLIENT_SYSTEM, SND_SEQ_PORT_SYSTEM_ANNOUNCE);
        if (!port_name_.empty() && !connect()) {
            const std::string there = alsa_midi_ports();
            snd_seq_close(seq_);
            throw BeatError("kein MIDI-Anschluss '" + port_name_ + "'; MIDI-Anschlüsse: " + there);
        }
        // Started last: run() needs seq_ and port_ ready, and connect() has by now finished
        // writing from_ and connected_, which belong to the reader thread from here on.
        thread_ = quiet_thread([this] { run(); });
    }
    ~SeqInput() override
    {
        // The thread sees the flag within about one look_ms wait. It must be joined before the
        // close, since it still polls and reads seq_.
        stop_ = true;
        thread_.join();
        snd_seq_close(seq_);
    }

private:
    // Resolves the name afresh on each call, as a returning device may have another client number.
    // from_ and connected_ change only once the subscription stands.
    bool connect()
    {
        snd_seq_addr_t a;
        if (snd_seq_parse_address(seq_, &a, port_name_.c_str()) < 0)
            return false;
        if (snd_seq_connect_from(seq_, port_, a.client, a.port) < 0)
            return false;
        from_ = a;
        connected_ = true;
        return true;
    }
    void run();
    void take(const snd_seq_event_t& ev);

    std::string port_name_;
    snd_seq_t* seq_ = nullptr;
    int port_ = -1;
    // Meaningful only while connected_ is true.
    snd_seq_addr_t from_{};
    bool connected_ = false;
};

// Turns a sequencer event into a MidiMessage stamped with the time it is taken here. Announcements
// about ports return early and never reach the clock.
void SeqInput::take(const snd_seq_event_t& ev)
{
    const std::int64_t now = monotonic_ns();
    MidiMessage m;
    switch (ev.type) {
    case SND_SEQ_EVENT_CLOCK: m.kind = MidiMessage::Kind::clock; break;
    case SND_SEQ_EVENT_START: m.kind = MidiMessage::Kind::start; break;
    case SND_SEQ_EVENT_CONTINUE: m.kind = MidiMessage::Kind::resume; break;
    case SND_SEQ_EVENT_STOP: m.kind = MidiMessage::Kind::stop; break;
    case SND_SEQ_EVENT_SONGPOS:
        m.kind = MidiMessage::Kind::song_position;
        // A song position has 14 bits, so the mask keeps 0 to 16383.
        m.position = static_cast<std::uint16_t>(ev.data.control.value & 0x3FFF);
        break;
    case SND_SEQ_EVENT_NOTEON:
        // MIDI lets a note-on with velocity 0 stand for a note-off.
        m.kind = ev.data.note.velocity ? MidiMessage::Kind::note_on : MidiMessage::Kind::note_off;
        m.channel = ev.data.note.channel & 0x0F;
        m.data1 = ev.data.note.note & 0x7F;
        m.data2 = ev.data.note.velocity & 0x7F;
        break;
    case SND_SEQ_EVENT_NOTEOFF: m.kind = MidiMessage::Kind::note_off; break;
    case SND_SEQ_EVENT_CONTROLLER:
        m.kind = MidiMessage::Kind::control;
        m.channel = ev.data.control.channel & 0x0F;
        m.data1 = static_cast<std::uint8_t>(ev.data.control.param & 0x7F);
        m.data2 = static_cast<std::uint8_t>(ev.data.control.value & 0x7F);
        break;
    case SND_SEQ_EVENT_PORT_EXIT:
    case SND_SEQ_EVENT_CLIENT_EXIT:
        // With from_ at 20:0, the exit of port 20:1 is ignored, but the exit of client 20 counts,
        // as it takes all its ports along. Other clients may come and go unnoticed.
        if (connected_ && ev.data.addr.client == from_.client &&
            (ev.type == SND_SEQ_EVENT_CLIENT_EXIT || ev.data.addr.port == from_.port)) {
            connected_ = false;
            notice("MIDI-Anschluss '" + port_name_ + "' ist weg");
            queue_.push(beat_event(BeatEvent::Kind::lost, now));
        }
        return;
    case SND_SEQ_EVENT_PORT_START:
    case SND_SEQ_EVENT_CLIENT_START:
        // Any new port or client prompts a try; if it is not the wanted one, connect() fails and
        // the next announcement tries again.
        if (!connected_ && !port_name_.empty() && connect())
            notice("");
        return;
    default: return;
    }
    handle(m, now);
}

void SeqInput::run()
{
    pthread_setname_np(pthread_self(), "MIDI-Eingang");
    const int count = snd_seq_poll_descriptors_count(seq_, POLLIN);
    std::vector<pollfd> fds(static_cast<std::size_t>(std::max(count, 1)));
    while (!stop_) {
        snd_seq_poll_descriptors(seq_, fds.data(), static_cast<unsigned>(count), POLLIN);
        const int ready = ::poll(fds.data(), static_cast<nfds_t>(count), look_ms);
        if (ready > 0) {
            snd_seq_event_t* ev = nullptr;
            int left;
            // Empties the input before the next poll. left is what remains in the library's own
            // buffer, which poll cannot see; at 0 the pending call looks whether the kernel has
            // more. The port is nonblocking, so an empty queue ends the loop with an error code.
            while ((left = snd_seq_event_input(seq_, &ev)) >= 0 && ev) {
                take(*ev);
                if (left == 0 && snd_seq_event_input_pending(seq_, 1) == 0)
                    break;
            }
        }
        // Runs after every wait, so the clock learns of passing time even when no message arrives.
        tick();
    }
}

// ---- raw MIDI

class RawInput final : public MidiInputBase {
public:
    // A device missing at the start is an error for the caller; only one lost later is tried again
    // by run().
    RawInput(const std::string& device, bool beats, const MidiMap* map, BeatQueue& queue)
        : MidiInputBase(beats, map, queue), device_(device)
    {
        const int err = snd_rawmidi_open(&in_, nullptr, device_.c_str(), SND_RAWMIDI_NONBLOCK);
        if (err < 0) {
            in_ = nullptr;
            throw BeatError("MIDI-Gerät '" + device_ + "': " + snd_strerror(err) +
                            "; MIDI-Anschlüsse: " + alsa_midi_ports());
        }
        thread_ = quiet_thread([this] { run(); });
    }
    ~RawInput() override
    {
        stop_ = true;
        thread_.join();
        // in_ is null here if the device was away when the input was stopped.
        if (in_)
            snd_rawmidi_close(in_);
    }

private:
    void run();

    std::string device_;
    snd_rawmidi_t* in_ = nullptr;
    // Keeps its state between reads, as a message may be split across two of them.
    MidiParser parser_;
};

void RawInput::run()
{
    pthread_setname_np(pthread_self(), "MIDI-Eingang");
    // Zero lets the first try after a loss happen at once; further tries are at least one second
    // apart.
    std::int64_t next_open = 0;
    std::uint8_t buf[256];
    while (!stop_) {
        if (!in_) {
            if (monotonic_ns() >= next_open) {
                next_open = monotonic_ns() + 1'000'000'000;
                if (snd_rawmidi_open(&in_, nullptr, device_.c_str(), SND_RAWMIDI_NONBLOCK) >= 0) {
                    // A message cut off by the loss must not be completed with bytes from the
                    // reopened device.
                    parser_ = MidiParser{};
                    notice("");
                } else {
                    in_ = nullptr;
                }
            }
            if (!in_) {
                ::poll(nullptr, 0, look_ms);
                continue;
            }
        }
        // Asked anew on each pass, because reopening gives another handle with its own
        // descriptors.
        const int count = snd_rawmidi_poll_descriptors_count(in_);
        std::vector<pollfd> fds(static_cast<std::size_t>(std::max(count, 1)));
        snd_rawmidi_poll_descriptors(in_, fds.data(), static_cast<unsigned>(count));
        if (::poll(fds.data(), static_cast<nfds_t>(count), look_ms) > 0) {
            for (;;) {
                const ssize_t got = snd_rawmidi_read(in_, buf, sizeof buf);
                if (got == -EAGAIN || got == 0)
                    break;
                // Any error but EAGAIN counts as loss. Clearing in_ after the close sends the next
                // pass to the reopening branch and keeps the destructor from closing it twice.
                if (got < 0) {
                    notice("MIDI-Gerät '" + device_ + "' ist weg");
                    queue_.push(beat_event(BeatEvent::Kind::lost, monotonic_ns()));
                    snd_rawmidi_close(in_);
                    in_ = nullptr;
                    break;
                }
                // All messages completed by one read, of up to 256 bytes, share this time.
                const std::int64_t now = monotonic_ns();
                for (ssize_t i = 0; i < got; ++i)
                    if (const std::optional<MidiMessage> m = parser_.take(buf[i]))
                        handle(*m, now);
            }
        }
        tick();
    }
}

}  // namespace

std::unique_ptr<BeatInput> open_midi_input(const std::string& port, bool beats, const MidiMap* map, BeatQueue& queue)
{
    quiet_alsa();
    // A name such as hw:1,0,0 is a raw device; everything else, such as 20:0 or an empty name,
    // goes to the sequencer.
    if (port.rfind("hw:", 0) == 0)
        return std::make_unique<RawInput>(port, beats, map, queue);
    return std::make_unique<SeqInput>(port, beats, map, queue);
}

}  // namespace lampcore
