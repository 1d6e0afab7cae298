// SPDX-License-Identifier: MIT
// The keyboard and clock of the options.
#include "show/show_keyboard.h"

#include <cmath>

#include "io/engine_state.h"
#include "io/io.h"
#include "machine/machine.h"
#include "show/tempo.h"

namespace lampcore {

namespace {

// A step's wait stops looking at the keyboard this long before its end and
// sleeps the rest, so the step ends on time.
constexpr std::int64_t watch_margin_ns = 2'000'000;

}  // namespace

// The keyboard and clock are held by reference and must outlive this object; the key settings are
// copied.
ShowKeyboard::ShowKeyboard(Keyboard& keyboard, Clock& clock, const ShowKeys& keys)
    : keyboard_(keyboard), clock_(clock), keys_(keys)
{
}

std::int64_t ShowKeyboard::arrival_ns()
{
    const Machine& m = machine();
    if (m.virtual_time)
        return std::llround(logical_counts() * 1e9L / m.counts_per_second);
    return clock_.now_ns();
}

void ShowKeyboard::refresh_notice() { set_show_notice(show_notice_text(keys_.tap || keys_.faster)); }

void ShowKeyboard::tap(std::int64_t at_ns)
{
    // Not every tap yields a period. One of 500,000,000 ns sets the interval to half of
    // counts_per_second.
    if (const std::optional<double> period = tap_.tap(at_ns))
        set_tempo_interval(static_cast<long double>(*period) * machine().counts_per_second / 1e9L);
}

void ShowKeyboard::tap_arrived(std::int64_t at_ns)
{
    // Under virtual time a tap counts when the program takes it.
    tap(machine().virtual_time ? arrival_ns() : at_ns);
    refresh_notice();
}

bool ShowKeyboard::take(const KeyText& key)
{
    // An unset option matches no key. If two options name the same key, the first in this order
    // wins.
    if (keys_.tap && key == *keys_.tap) {
        tap(arrival_ns());
    } else if (keys_.faster && key == *keys_.faster) {
        nudge_tempo(true);
    } else if (keys_.slower && key == *keys_.slower) {
        nudge_tempo(false);
    } else {
        return false;
    }
    refresh_notice();
    return true;
}

std::optional<KeyText> ShowKeyboard::next_pending()
{
    // Keys read ahead go out before the end of input is reported, so none typed before the end is
    // lost.
    if (pending_.empty()) {
        if (ended_)
            throw InputEnded{};
        return std::nullopt;
    }
    KeyText k = std::move(pending_.front());
    pending_.pop_front();
    return k;
}

template <class Read>
KeyText ShowKeyboard::keyboard_key(Read read)
{
    for (;;) {
        KeyText k = read();
        // A tap or nudge key is used up here and the next key is read. An empty key ends the loop,
        // as the read had nothing to give.
        if (k.empty() || !take(k))
            return k;
    }
}

template <class Read>
KeyText ShowKeyboard::next_key(Read read)
{
    refresh_notice();
    // Keys read ahead have already been through take in sleep_until, so they skip keyboard_key.
    if (std::optional<KeyText> k = next_pending())
        return *k;
    return keyboard_key(read);
}

KeyText ShowKeyboard::poll_key()
{
    return next_key([this] { return keyboard_.poll_key(); });
}

KeyText ShowKeyboard::read_key() { return read_key_until(-1); }

KeyText ShowKeyboard::read_key_until(std::int64_t deadline_ns)
{
    if (deadline_ns < 0)
        return next_key([this] { return keyboard_.read_key(); });
    // The deadline is a point in time, so reading again after a tap does not lengthen the wait.
    return next_key([this, deadline_ns] { return keyboard_.read_key_until(deadline_ns); });
}

std::optional<std::string> ShowKeyboard::read_line(std::size_t max_length) { return keyboard_.read_line(max_length); }

void ShowKeyboard::discard()
{
    // Both places must be emptied, since keys may wait here as well as in the keyboard behind.
    // ended_ stays set.
    pending_.clear();
    keyboard_.discard();
}

void ShowKeyboard::sleep_until(std::int64_t deadline_ns)
{
    const bool read_ahead = !machine().keys_follow_time;
    // Taps and nudges do not fill pending_, so only keys kept for the program count towards the
    // limit.
    while (read_ahead && !ended_ && pending_.size() < pending_capacity &&
           clock_.now_ns() < deadline_ns - watch_margin_ns) {
        KeyText k;
        try {
            k = keyboard_.read_key_until(deadline_ns - watch_margin_ns);
        } catch (const InputEnded&) {
            // Told at the next look at the keyboard, as without the options.
            ended_ = true;
            break;
        }
        // No key came before the margin began.
        if (k.empty())
            break;
        // Taps and nudges act at once, during the step; other keys wait for the program.
        if (!take(k))
            pending_.push_back(std::move(k));
    }
    // Reached on every way out of the loop, so a full queue or ended input does not shorten the
    // step.
    clock_.sleep_until(deadline_ns);
}

}  // namespace lampcore
