// SPDX-License-Identifier: MIT
// A thread of the remotes that takes no signals: the program's thread
// takes them, and its blocking calls are the ones they must interrupt.
#pragma once

#include <csignal>
#include <pthread.h>
#include <thread>

namespace lampcore {

template <class F>
std::thread quiet_thread(F f)
{
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &old);
    std::thread t(std::move(f));
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return t;
}

}  // namespace lampcore
