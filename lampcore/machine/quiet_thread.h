// SPDX-License-Identifier: MIT
// Threads that take no signals: the program's own thread takes them, and
// its blocking calls are the ones they must interrupt.  A thread inherits
// the signal mask of the thread that starts it, so everything started
// inside with_signals_blocked (a library's threads too) blocks them all.
#pragma once

#include <csignal>
#include <pthread.h>
#include <thread>
#include <utility>

namespace lampcore {

template <class F>
decltype(auto) with_signals_blocked(F f)
{
    struct Mask {
        sigset_t old;
        Mask()
        {
            sigset_t all;
            sigfillset(&all);
            pthread_sigmask(SIG_BLOCK, &all, &old);
        }
        ~Mask() { pthread_sigmask(SIG_SETMASK, &old, nullptr); }
        Mask(const Mask&) = delete;
        Mask& operator=(const Mask&) = delete;
    } mask;
    return f();
}

template <class F>
std::thread quiet_thread(F f)
{
    return with_signals_blocked([&f] { return std::thread(std::move(f)); });
}

}  // namespace lampcore
