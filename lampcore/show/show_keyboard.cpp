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

// How long a wait for a key looks at the keyboard before it looks at the
// remote events again.
constexpr std::int64_t remote_look_ns = 10'000'000;

void ShowKeyboard::tap(std::int64_t at_ns)
{
    if (const std::optional<double> period = tap_.tap(at_ns))
        set_tempo_interval(static_cast<long double>(*period) * machine().counts_per_second / 1e9L);
}

void ShowKeyboard::take_remote()
{
    if (!keys_.remote)
        return;
    bool changed = false;
    while (std::optional<RemoteEvent> e = keys_.remote->pop_tempo()) {
        if (e->kind == RemoteEvent::Kind::interval)
            set_interval_reply(e->reply);
        else
            // Under virtual time a tap counts when the program takes it.
            tap(machine().virtual_time ? arrival_ns() : e->at_ns);
        changed = true;
    }
    if (changed)
        refresh_notice();
}

std::optional<KeyText> ShowKeyboard::remote_key()
{
    if (!keys_.remote)
        return std::nullopt;
    std::optional<RemoteEvent> e = keys_.remote->pop_key();
    if (!e)
        return std::nullopt;
    return std::move(e->key);
}

bool ShowKeyboard::take(const KeyText& key)
{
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
        if (k.empty() || !take(k))
            return k;
    }
}

template <class Read>
KeyText ShowKeyboard::next_key(Read read)
{
    refresh_notice();
    take_remote();
    const bool remote_waits = keys_.remote && keys_.remote->has_key();
    if (remote_waits && remote_turn_) {
        remote_turn_ = false;
        return *remote_key();
    }
    // The keyboard's turn: a key it has now, else the remote key that waits,
    // else (none waits) whatever read() brings.
    std::optional<KeyText> k = next_pending();
    if (!k)
        k = remote_waits ? keyboard_key([this] { return keyboard_.poll_key(); }) : keyboard_key(read);
    if (!k->empty()) {
        remote_turn_ = true;
        return *k;
    }
    if (remote_waits)
        return *remote_key();
    return {};
}

KeyText ShowKeyboard::poll_key()
{
    return next_key([this] { return keyboard_.poll_key(); });
}

KeyText ShowKeyboard::read_key() { return read_key_until(-1); }

KeyText ShowKeyboard::read_key_until(std::int64_t deadline_ns)
{
    if (!keys_.remote) {
        if (deadline_ns < 0)
            return next_key([this] { return keyboard_.read_key(); });
        return next_key([this, deadline_ns] { return keyboard_.read_key_until(deadline_ns); });
    }
    // Looks at the remote events every few milliseconds while it waits.
    for (;;) {
        const std::int64_t now = clock_.now_ns();
        if (deadline_ns >= 0 && now >= deadline_ns)
            return next_key([] { return KeyText(); });
        const std::int64_t look = deadline_ns < 0 ? now + remote_look_ns : std::min(deadline_ns, now + remote_look_ns);
        KeyText k = next_key([this, look] { return keyboard_.read_key_until(look); });
        if (!k.empty())
            return k;
    }
}

std::optional<std::string> ShowKeyboard::read_line(std::size_t max_length)
{
    std::optional<std::string> line = keyboard_.read_line(max_length);
    // An interval or tap that came while the prompt waited is older than
    // the reply, which the program stores once this returns.
    take_remote();
    return line;
}

void ShowKeyboard::discard()
{
    pending_.clear();
    while (remote_key()) {
    }
    keyboard_.discard();
}

void ShowKeyboard::sleep_until(std::int64_t deadline_ns)
{
    const bool read_ahead = !machine().keys_follow_time;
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
        if (k.empty())
            break;
        if (!take(k))
            pending_.push_back(std::move(k));
    }
    clock_.sleep_until(deadline_ns);
    // What came meanwhile counts from the next step on.
    take_remote();
}

}  // namespace lampcore
