// SPDX-License-Identifier: MIT
// The state for OSC remotes, with liblo for the messages.
#include "remote/osc_feedback.h"

#include <arpa/inet.h>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include <lo/lo.h>

#include "machine/quiet_thread.h"
#include "machine/unique_fd.h"
#include "remote/web_spec.h"

namespace lampcore {

namespace {

// One message as a datagram.
template <class Add>
std::string message(const char* path, Add add)
{
    // The message and the serialised bytes are two allocations, and d takes a copy, so both are
    // released before it returns.
    lo_message m = lo_message_new();
    add(m);
    std::size_t size = 0;
    // With no buffer given, liblo allocates one and writes its length to size; it is the caller's
    // to free.
    void* data = lo_message_serialise(m, path, nullptr, &size);
    std::string d;
    if (data) {
        d.assign(static_cast<const char*>(data), size);
        free(data);
    }
    lo_message_free(m);
    return d;
}

}  // namespace

// Compares field by field, so a version that grew for something else, such as a new prompt, gives
// an empty list.
std::vector<std::string> osc_feedback_messages(const RemoteSnapshot& now, const RemoteSnapshot* before)
{
    std::vector<std::string> out;
    if (!before || before->lamps != now.lamps) {
        out.push_back(message("/funkelwerk/lamps", [&](lo_message m) { lo_message_add_int32(m, now.lamps); }));
        // From lamps 5 to 6 bits 0 and 1 differ: after the byte 6 come lamp/1 with 0 and lamp/2
        // with 1.
        for (int i = 0; i < 8; ++i) {
            const int lit = (now.lamps >> i) & 1;
            if (before && ((before->lamps >> i) & 1) == lit)
                continue;
            const std::string path = "/funkelwerk/lamp/" + std::to_string(i + 1);
            out.push_back(
                message(path.c_str(), [&](lo_message m) { lo_message_add_float(m, static_cast<float>(lit)); }));
        }
    }
    if (!before || before->pattern != now.pattern)
        out.push_back(
            message("/funkelwerk/pattern", [&](lo_message m) { lo_message_add_string(m, now.pattern.c_str()); }));
    if (!before || before->interval != now.interval)
        out.push_back(message("/funkelwerk/interval", [&](lo_message m) { lo_message_add_float(m, now.interval); }));
    if (!before || before->step_seconds != now.step_seconds) {
        // A step of 0.5 s gives 120; a step time of zero gives 0 instead of a division by zero.
        const float tempo = now.step_seconds > 0 ? static_cast<float>(60.0 / now.step_seconds) : 0.0f;
        out.push_back(message("/funkelwerk/tempo", [&](lo_message m) { lo_message_add_float(m, tempo); }));
    }
    return out;
}

// The mutex guards subscribers and stopping, which other threads change; fixed and socket are set
// before the thread starts and only read by it.
struct OscFeedback::Sender {
    struct Subscriber {
        sockaddr_in where{};
        std::chrono::steady_clock::time_point until;
        bool fresh = true;  // gets the whole state next
    };

    RemoteState& state;
    std::vector<sockaddr_in> fixed;
    UniqueFd socket;
    std::mutex mutex;
    std::vector<Subscriber> subscribers;
    bool stopping = false;
    std::thread thread;

    Sender(RemoteState& s, std::vector<sockaddr_in> f) : state(s), fixed(std::move(f)) {}

    void send(const std::vector<std::string>& messages, const sockaddr_in& to) const
    {
        // Never waits: a full socket buffer drops the message.
        for (const std::string& m : messages)
            if (sendto(socket.get(), m.data(), m.size(), MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&to),
                       sizeof to) < 0) {
            }
    }

    void run()
    {
        // On Linux this id names one thread, so only the sender gives way; if the call fails it
        // runs on at its old priority.
        if (setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 10) != 0) {
        }
        // Versions start at 0, so this value makes the first wait return at once and count as a
        // change.
        std::uint64_t seen = ~std::uint64_t{0};
        RemoteSnapshot before;
        bool sent_before = false;
        for (;;) {
            // Wakes ten times a second at least, for new subscribers.
            const RemoteSnapshot now =
                state.wait_past(seen, RemoteState::Clock::now() + std::chrono::milliseconds(100));
            std::vector<Subscriber> to;
            {
                // Held only while the list is copied, so subscribe() does not wait for the
                // sending.
                std::lock_guard lock(mutex);
                if (stopping)
                    return;
                const auto t = std::chrono::steady_clock::now();
                std::erase_if(subscribers, [t](const Subscriber& s) { return s.until < t; });
                to = subscribers;
                // The copy keeps its fresh marks; a renewal that comes during the sending sets the
                // mark again for the next round.
                for (Subscriber& s : subscribers)
                    s.fresh = false;
            }
            // A wait that ran out returns the version already seen; then only fresh subscribers
            // are sent anything.
            const bool changed = now.version != seen;
            std::vector<std::string> changes, all;
            if (changed)
                changes = osc_feedback_messages(now, sent_before ? &before : nullptr);
            for (const Subscriber& s : to)
                if (s.fresh) {
                    if (all.empty())
                        all = osc_feedback_messages(now, nullptr);
                    send(all, s.where);
                } else if (changed) {
                    send(changes, s.where);
                }
            if (changed)
                for (const sockaddr_in& f : fixed)
                    send(sent_before ? changes : osc_feedback_messages(now, nullptr), f);
            if (changed) {
                // wait_past() can skip versions, so the next difference is taken from the state
                // last sent, not from the version just before.
                before = now;
                sent_before = true;
                seen = now.version;
            }
            // Checked after the sending, so the final state still goes out.
            if (now.ended)
                return;
        }
    }
};

OscFeedback::OscFeedback(RemoteState& state, std::vector<sockaddr_in> fixed)
    : sender_(std::make_unique<Sender>(state, std::move(fixed)))
{
    Sender& s = *sender_;
    s.socket.reset(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!s.socket)
        throw RemoteError("--control-feedback: kein UDP-Socket");
    state.start_publishing(60);
    // Started last because run() needs the socket; the Sender stays at its heap address, so the
    // reference holds until the join.
    s.thread = quiet_thread([&s] { s.run(); });
}

OscFeedback::~OscFeedback()
{
    {
        std::lock_guard lock(sender_->mutex);
        sender_->stopping = true;
    }
    // Joined without the lock, which run() needs to see stopping; this can last until its current
    // wait of 100 ms is over.
    sender_->thread.join();
}

void OscFeedback::subscribe(const sockaddr_in& who)
{
    std::lock_guard lock(sender_->mutex);
    const auto until = std::chrono::steady_clock::now() + osc_subscription_lasts;
    // Address and port both count, so two clients on one host are two subscribers.
    for (Sender::Subscriber& s : sender_->subscribers)
        if (s.where.sin_addr.s_addr == who.sin_addr.s_addr && s.where.sin_port == who.sin_port) {
            s.until = until;
            s.fresh = true;
            return;
        }
    // The front subscribed first; a renewal does not move an entry back, so even a freshly renewed
    // one can go.
    if (sender_->subscribers.size() >= osc_max_subscribers)
        sender_->subscribers.erase(sender_->subscribers.begin());
    sender_->subscribers.push_back({who, until, true});
}

}  // namespace lampcore
