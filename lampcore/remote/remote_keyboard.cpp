// SPDX-License-Identifier: MIT
// The keyboard with the remotes' keys.
#include "remote/remote_keyboard.h"

#include <algorithm>

#include "machine/clock.h"

namespace lampcore {

RemoteKeyboard::RemoteKeyboard(Keyboard& keyboard, RemoteKeys& keys, std::function<void()> looked)
    : keyboard_(keyboard), keys_(keys), looked_(std::move(looked))
{
}

bool RemoteKeyboard::take_remote()
{
    if (looked_)
        looked_();
    // One input at a time, so a reply line is never more than its length.
    if (pending_.empty()) {
        if (std::optional<RemoteInput> in = keys_.take()) {
            if (in->kind == RemoteInput::Kind::key) {
                pending_.push_back(std::move(in->text));
            } else {
                for (char c : in->text)
                    pending_.emplace_back(1, c);
                pending_.emplace_back("\r");
            }
        }
    }
    return !pending_.empty();
}

KeyText RemoteKeyboard::poll_key()
{
    if (take_remote()) {
        KeyText k = std::move(pending_.front());
        pending_.pop_front();
        return k;
    }
    return keyboard_.poll_key();
}

KeyText RemoteKeyboard::read_key_until(std::int64_t deadline_ns)
{
    for (;;) {
        if (take_remote()) {
            KeyText k = std::move(pending_.front());
            pending_.pop_front();
            return k;
        }
        const std::int64_t now = monotonic_ns();
        if (deadline_ns >= 0 && now >= deadline_ns)
            return {};
        const std::int64_t look = deadline_ns < 0 ? now + look_ns : std::min(deadline_ns, now + look_ns);
        if (KeyText k = keyboard_.read_key_until(look); !k.empty())
            return k;
    }
}

bool RemoteKeyboard::pause(std::int64_t ns)
{
    const std::int64_t end = monotonic_ns() + ns;
    for (;;) {
        if (take_remote())
            return true;
        const std::int64_t left = end - monotonic_ns();
        if (left <= 0)
            return false;
        if (keyboard_.pause(std::min(left, look_ns)))
            return true;
    }
}

void RemoteKeyboard::discard()
{
    pending_.clear();
    while (keys_.take()) {
    }
    keyboard_.discard();
}

}  // namespace lampcore
