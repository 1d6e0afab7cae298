// SPDX-License-Identifier: MIT
// The keyboard and clock with the remotes' input.
#include "remote/remote_keyboard.h"

#include <algorithm>

#include "show/tempo.h"

namespace lampcore {

RemoteKeyboard::RemoteKeyboard(Keyboard& keyboard, Clock& clock, RemoteQueue& queue, RemoteKeyboardSettings settings)
    : keyboard_(keyboard), clock_(clock), queue_(queue), settings_(std::move(settings))
{
}

void RemoteKeyboard::take_tempo()
{
    bool changed = false;
    while (std::optional<RemoteInput> in = queue_.take_tempo()) {
        if (in->kind == RemoteInput::Kind::interval)
            set_interval_reply(in->reply);
        else if (settings_.show)
            settings_.show->tap_arrived(in->at_ns);
        changed = true;
    }
    if (changed && settings_.show)
        settings_.show->refresh_notice();
}

bool RemoteKeyboard::remote_waits() const { return !line_.empty() || queue_.has_key(); }

std::optional<KeyText> RemoteKeyboard::remote_key()
{
    for (;;) {
        if (line_.empty()) {
            std::optional<RemoteInput> in = queue_.take_key();
            if (!in)
                return std::nullopt;
            if (in->kind == RemoteInput::Kind::key) {
                line_.push_back(std::move(in->text));
            } else {
                for (char c : in->text)
                    line_.emplace_back(1, c);
                line_.emplace_back("\r");
            }
        }
        KeyText k = std::move(line_.front());
        line_.pop_front();
        // A tap or nudge key is the options', as when it is typed.
        if (!settings_.show || !settings_.show->take(k))
            return k;
    }
}

template <class Read>
KeyText RemoteKeyboard::next_key(Read read)
{
    if (settings_.looked)
        settings_.looked();
    take_tempo();
    // A reply line is typed whole.
    if (!line_.empty() || (remote_turn_ && queue_.has_key())) {
        remote_turn_ = false;
        if (std::optional<KeyText> k = remote_key())
            return *k;
    }
    // The keyboard's turn: a key it has now, else the remote key that waits,
    // else (none waits) whatever read() brings.
    const bool waits = remote_waits();
    KeyText k = waits ? keyboard_.poll_key() : read();
    if (!k.empty()) {
        remote_turn_ = true;
        return k;
    }
    if (waits)
        if (std::optional<KeyText> r = remote_key())
            return *r;
    return {};
}

KeyText RemoteKeyboard::poll_key()
{
    return next_key([this] { return keyboard_.poll_key(); });
}

KeyText RemoteKeyboard::read_key_until(std::int64_t deadline_ns)
{
    // Looks at the remotes every few milliseconds while it waits.
    for (;;) {
        const std::int64_t now = clock_.now_ns();
        if (deadline_ns >= 0 && now >= deadline_ns)
            return next_key([] { return KeyText(); });
        const std::int64_t look = deadline_ns < 0 ? now + look_ns : std::min(deadline_ns, now + look_ns);
        if (KeyText k = next_key([this, look] { return keyboard_.read_key_until(look); }); !k.empty())
            return k;
    }
}

std::optional<std::string> RemoteKeyboard::read_line(std::size_t max_length)
{
    if (settings_.replies_by_key)
        return std::nullopt;
    std::optional<std::string> line = keyboard_.read_line(max_length);
    // An interval or tap that came while the prompt waited is older than
    // the reply, which the program stores once this returns.
    take_tempo();
    return line;
}

bool RemoteKeyboard::pause(std::int64_t ns)
{
    // A remote key ends the pause as a typed one does, and stays waiting.
    const std::int64_t end = clock_.now_ns() + ns;
    for (;;) {
        if (settings_.looked)
            settings_.looked();
        take_tempo();
        if (remote_waits())
            return true;
        const std::int64_t left = end - clock_.now_ns();
        if (left <= 0)
            return false;
        if (keyboard_.pause(std::min(left, look_ns)))
            return true;
    }
}

void RemoteKeyboard::discard()
{
    line_.clear();
    queue_.discard_keys();
    keyboard_.discard();
}

void RemoteKeyboard::sleep_until(std::int64_t deadline_ns)
{
    clock_.sleep_until(deadline_ns);
    // What came meanwhile counts from the next step on.
    take_tempo();
}

}  // namespace lampcore
