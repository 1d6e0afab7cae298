// The keyboard and clock of the options.
#include "show/show_keyboard.h"

#include <cmath>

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

bool ShowKeyboard::take(const KeyText& key)
{
    if (keys_.tap && key == *keys_.tap) {
        if (const std::optional<double> period = tap_.tap(arrival_ns()))
            set_tempo_interval(static_cast<long double>(*period) * machine().counts_per_second / 1e9L);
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
KeyText ShowKeyboard::next_key(Read read)
{
    refresh_notice();
    if (auto k = next_pending())
        return *k;
    for (;;) {
        KeyText k = read();
        if (k.empty() || !take(k))
            return k;
    }
}

KeyText ShowKeyboard::poll_key()
{
    return next_key([this] { return keyboard_.poll_key(); });
}

KeyText ShowKeyboard::read_key()
{
    return next_key([this] { return keyboard_.read_key(); });
}

KeyText ShowKeyboard::read_key_until(std::int64_t deadline_ns)
{
    return next_key([this, deadline_ns] { return keyboard_.read_key_until(deadline_ns); });
}

void ShowKeyboard::discard()
{
    pending_.clear();
    keyboard_.discard();
}

void ShowKeyboard::sleep_until(std::int64_t deadline_ns)
{
    while (!ended_ && clock_.now_ns() < deadline_ns - watch_margin_ns) {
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
}

}  // namespace lampcore
