// SPDX-License-Identifier: MIT
// A simulated machine for tests: keys scheduled at logical times, a clock
// that jumps to every deadline, a recorder of lamp writes, and a display
// that keeps a transcript.  Tests read the screen model directly.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "machine/machine.h"

namespace lampcore::sim {

// A key that becomes available once the logical clock reaches at_counts.
struct ScheduledKey {
    long double at_counts = 0;
    KeyText key;
};

class SimKeyboard final : public Keyboard {
public:
    std::deque<ScheduledKey> keys;
    // Whole reply lines, used instead of keys at prompts when not empty.
    std::deque<std::string> lines;
    bool line_mode = false;
    bool terminal = false;
    // Keys that go down during a pause end it.
    bool key_during_pause = false;
    std::vector<std::int64_t> pauses;  // the length of every pause, ns
    int polls = 0;
    int discards = 0;

    // Queues a key text at once (logical time 0) or at a logical time.
    void type(const KeyText& key, long double at_counts = 0) { keys.push_back({at_counts, key}); }
    // Queues every byte of text as a one-byte key.
    void type_all(std::string_view text);

    KeyText poll_key() override;
    KeyText read_key() override;
    // Returns "" (the time ran out) idle_waits times before it takes a key.
    KeyText read_key_until(std::int64_t deadline_ns) override;
    int idle_waits = 0;
    std::optional<std::string> read_line(std::size_t max_length) override;
    bool pause(std::int64_t ns) override;
    void discard() override { ++discards; }
    bool is_terminal() const override { return terminal; }
};

class SimDisplay final : public Display {
public:
    std::string transcript;  // printed text and replies, "\n" per new line (code page 437)
    bool terminal = false;
    int beeps = 0;
    std::vector<std::uint8_t> lamp_bytes;
    std::string notice;
    Screen last_changed;  // the screen as the line editor last drew it

    void printed(const Screen&, std::string_view text) override { transcript += text; }
    void new_line(const Screen&) override { transcript += '\n'; }
    void replied(const Screen&, std::string_view text) override { transcript += text; }
    void changed(const Screen& s) override { last_changed = s; }
    void lamps(std::uint8_t byte) override { lamp_bytes.push_back(byte); }
    void lamp_notice(std::string_view text) override { notice = text; }
    void beep() override { ++beeps; }
    bool is_terminal() const override { return terminal; }
};

// A clock that never sleeps: sleep_until jumps to the deadline.
class SimClock final : public Clock {
public:
    std::int64_t now = 1'000'000'000;
    std::vector<std::int64_t> deadlines;
    std::int64_t now_ns() override { return now; }
    void sleep_until(std::int64_t deadline_ns) override;
};

struct LampWrite {
    long double counts;
    std::uint8_t byte;
    bool operator==(const LampWrite&) const = default;
};

class LampRecorder final : public LampOutput {
public:
    std::vector<LampWrite> writes;
    int flushes = 0;
    std::vector<std::size_t> flushed_after;  // the number of writes before each flush
    void write(std::uint8_t byte, const LampTime& when) override { writes.push_back({when.counts, byte}); }
    void flush() override
    {
        ++flushes;
        flushed_after.push_back(writes.size());
    }
    std::vector<std::uint8_t> bytes() const;
};

// Installs m as the program does and puts every program-wide setting of
// the layers above back to program start as well (own patterns, the live
// tempo and its nudges, the start dialog's answers), so that no test leaves
// its settings to the next.
void install(const Machine& m);

// All parts together, installed as the engine's machine.
struct SimMachine {
    SimKeyboard keyboard;
    SimDisplay display;
    SimClock clock;
    LampRecorder lamps;
    // Installs this machine (resetting the engine's state).
    void install(bool virtual_time = false, const std::string& program_name = "funkelwerk_a");
};

}  // namespace lampcore::sim
