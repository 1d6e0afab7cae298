// SPDX-License-Identifier: MIT
// Signal-driven input on a description of the program's own.
#include "machine/input_arrival.h"

#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "machine/signals.h"

namespace lampcore {

namespace {

// The path that opens fd's file anew: the terminal's device, or the pipe
// through /proc; "" for other kinds of file, which give no SIGIO for input
// (a regular file, /dev/null) or cannot be opened again (a socket).
std::string path_to_reopen(int fd, const struct stat& st)
{
    if (isatty(fd) == 1) {
        char name[256];
        return ttyname_r(fd, name, sizeof name) == 0 ? std::string(name) : std::string();
    }
    if (S_ISFIFO(st.st_mode))
        return "/proc/self/fd/" + std::to_string(fd);
    return {};
}

bool same_file(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_rdev == b.st_rdev;
}

}  // namespace

InputArrival::InputArrival(int fd) : fd_(fd)
{
    struct stat st {};
    if (fstat(fd, &st) != 0)
        return;
    const std::string path = path_to_reopen(fd, st);
    if (path.empty())
        return;
    UniqueFd own(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat own_st {};
    if (!own || fstat(own.get(), &own_st) != 0 || !same_file(st, own_st))
        return;
    if (!note_input_signals(own.get()))
        return;
    // To this thread alone, with the kind of event in the signal's data, so
    // the handler tells it from a SIGIO that someone sends.
    const f_owner_ex owner{F_OWNER_TID, gettid()};
    const int flags = fcntl(own.get(), F_GETFL);
    if (fcntl(own.get(), F_SETSIG, SIGIO) != 0 || fcntl(own.get(), F_SETOWN_EX, &owner) != 0 || flags < 0 ||
        fcntl(own.get(), F_SETFL, flags | O_ASYNC) != 0) {
        note_input_signals(-1);
        return;
    }
    own_ = std::move(own);
    // What came before the signals were on is looked for once.
    note_input_waiting();
}

InputArrival::~InputArrival()
{
    if (!own_)
        return;
    const int flags = fcntl(own_.get(), F_GETFL);
    if (flags >= 0)
        fcntl(own_.get(), F_SETFL, flags & ~O_ASYNC);
    note_input_signals(-1);
}

bool InputArrival::may_wait() const { return !signalled() || input_signal_waiting(); }

bool InputArrival::take() { return !signalled() || take_input_signal(); }

void InputArrival::more_waits()
{
    if (signalled())
        note_input_waiting();
}

}  // namespace lampcore
