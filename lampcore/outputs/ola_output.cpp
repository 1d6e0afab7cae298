// SPDX-License-Identifier: MIT
// The DMX output's sender thread: the latest state handed over by the
// lamp writes, sent on the schedule (dmx_schedule.h) over the connection to
// olad (ola_link.h), which it makes again when olad was lost.
#include "outputs/ola_output.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <sys/eventfd.h>
#include <unistd.h>

#include "machine/quiet_thread.h"
#include "machine/system_message.h"
#include "outputs/dmx_schedule.h"
#include "outputs/ola_link.h"

namespace lampcore {

std::unique_ptr<LampOutput> open_ola_output(const std::string& argument, const LampContext&)
{
    const DmxSpec spec = argument.empty() ? DmxSpec{} : parse_dmx_spec(argument);
    OlaSettings settings;
    settings.address = spec.address;
    settings.fps = spec.fps;
    settings.repeat = spec.repeat;
    settings.level = spec.level;
    settings.priority = spec.priority;
    settings.slots = spec.slots;
    return std::make_unique<OlaOutput>(settings);
}

OlaOutput::OlaOutput(const OlaSettings& settings, SenderClock& clock) : settings_(settings), clock_(clock)
{
    int err = 0;
    wake_fd_.reset(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wake_fd_)
        err = errno;
    else
        link_ = connect_link(settings_.port, err);
    if (!link_) {
        throw std::runtime_error(
            "kein OLA-Dienst auf 127.0.0.1:" + std::to_string(settings_.port) + " (" + system_message("", err) +
            "): olad starten (sudo service olad start) und das Universum " +
            std::to_string(settings_.address.universe) + " einem DMX-Ausgang zuordnen (ola_patch)");
    }
    ask_for_output_and_wait(*link_, settings_.address.universe);
    patched_ = !link_->universe_known || link_->has_output;
    up_ = true;
    // The sender takes no signals: they belong to the program's main thread.
    sender_ = quiet_thread([this] { run(); });
}

OlaOutput::~OlaOutput()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(wake_fd_.get(), &one, sizeof one);
    sender_.join();
    link_.reset();
}

void OlaOutput::write(std::uint8_t byte, const LampTime&)
{
    bool wake;
    {
        std::lock_guard lock(mutex_);
        latest_ = byte;
        has_latest_ = true;
        // A sender that has a state waiting sends the latest one anyway.
        wake = !unsent_;
        unsent_ = true;
    }
    if (wake) {
        const std::uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(wake_fd_.get(), &one, sizeof one);
    }
}

std::string OlaOutput::notice() const
{
    if (!up_)
        return "OLA unterbrochen: olad nicht erreichbar (Universum " + std::to_string(settings_.address.universe) + ")";
    if (!patched_)
        return "Universum " + std::to_string(settings_.address.universe) + " hat keinen Ausgang";
    return {};
}

std::string OlaOutput::end_notice() const
{
    std::string told = notice();
    const unsigned losses = losses_;
    if (!up_ || losses == 0)
        return told;
    // Tenths of a second, rounded up: a short loss is never "0,0 s".
    const std::int64_t tenths = (down_ns_ + 99'999'999) / 100'000'000;
    std::string back = "olad war " + std::to_string(losses) + "-mal nicht erreichbar und kam wieder (Universum " +
                       std::to_string(settings_.address.universe) + ", zusammen " + std::to_string(tenths / 10) + "," +
                       std::to_string(tenths % 10) + " s ohne DMX)";
    return told.empty() ? back : told + "; " + back;
}

void OlaOutput::send_latest()
{
    std::uint8_t latest;
    {
        std::lock_guard lock(mutex_);
        latest = latest_;
        unsent_ = false;
    }
    send_frame(*link_, settings_, latest);
}

void OlaOutput::lost()
{
    // A link that never counted as back (no answer yet) is no new loss.
    if (up_) {
        ++losses_;
        down_since_ = clock_.now();
    }
    up_ = false;
    link_.reset();
}

void OlaOutput::reconnect()
{
    int err = 0;
    link_ = connect_link(settings_.port, err);
    if (!link_)
        return;
    ask_for_output_and_wait(*link_, settings_.address.universe);
    if (link_->closed()) {
        link_.reset();
        return;
    }
    // olad is back once it has answered; a daemon that is still starting may
    // take the connection and drop it before.  Until then frames go out
    // anyway.
    if (link_->universe_known)
        came_back();
}

void OlaOutput::came_back()
{
    patched_ = link_->has_output;
    down_ns_ += std::chrono::duration_cast<std::chrono::nanoseconds>(clock_.now() - down_since_).count();
    up_ = true;
}

void OlaOutput::run()
{
    using TimePoint = SenderClock::TimePoint;
    DmxSchedule schedule(settings_.fps, settings_.repeat);
    auto next_attempt = clock_.now();
    auto next_question = clock_.now() + settings_.recheck;
    for (;;) {
        bool unsent, has_latest, stopping;
        {
            std::lock_guard lock(mutex_);
            unsent = unsent_;
            has_latest = has_latest_;
            stopping = stopping_;
        }
        // At the end a change waiting for its frame time goes out without
        // waiting for more.
        const auto now = clock_.now();
        auto next_send = link_ ? schedule.due(has_latest, unsent, now) : TimePoint::max();
        if (now >= next_send || (stopping && unsent && next_send != TimePoint::max())) {
            if (now < next_send)
                clock_.wait(nullptr, 0, next_send);
            send_latest();
            schedule.sent(clock_.now());
            next_send = schedule.due(true, false, clock_.now());
        }
        // The universe may be patched, or unpatched, while the program runs.
        if (link_ && !link_->closed() && !link_->asking && clock_.now() >= next_question) {
            ask_for_output(*link_, settings_.address.universe);
            next_question = clock_.now() + settings_.recheck;
        }
        if (link_ && link_->closed()) {
            lost();
            schedule.restart();
        }
        if (stopping) {
            if (link_)
                wait_until_handled(*link_, settings_.address);
            return;
        }
        if (!link_ && clock_.now() >= next_attempt) {
            next_attempt = clock_.now() + settings_.retry;
            reconnect();
            next_question = clock_.now() + settings_.recheck;
            continue;
        }

        pollfd waits[2] = {{wake_fd_.get(), POLLIN, 0}, {link_ ? link_->fd : -1, POLLIN | POLLRDHUP, 0}};
        const auto until = link_ ? std::min(next_send, link_->asking ? TimePoint::max() : next_question) : next_attempt;
        if (clock_.wait(waits, 2, until) <= 0)
            continue;
        if (waits[0].revents & POLLIN) {
            std::uint64_t count;
            [[maybe_unused]] ssize_t n = read(wake_fd_.get(), &count, sizeof count);
        }
        if (link_ && waits[1].revents != 0) {
            read_from_daemon(*link_);
            if (link_->universe_known && !up_)
                came_back();
            else if (link_->universe_known && !link_->asking)
                patched_ = link_->has_output;
        }
    }
}

}  // namespace lampcore
