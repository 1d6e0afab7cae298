// SPDX-License-Identifier: MIT
// Switching the terminal to raw input and back.
#include "terminal/raw_mode.h"

#include <unistd.h>

#include "terminal/tty.h"

namespace lampcore {

termios RawMode::raw_from(const termios& original)
{
    termios t = original;
    // Input: no CR/LF translation, no XON/XOFF flow control, no break or
    // parity handling, all eight bits.
    t.c_iflag &=
        ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | INPCK);
    // No echo, no line editing, no literal-next key.  Of the signal keys
    // only the quit key (Ctrl-\) stays: the way out at any moment.  Ctrl-C
    // and Ctrl-Z are keys; the quit key leaves waiting input and output as
    // they are.
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN);
    t.c_lflag |= ISIG | NOFLSH;
    t.c_cc[VINTR] = _POSIX_VDISABLE;
    t.c_cc[VSUSP] = _POSIX_VDISABLE;
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    t.c_cflag |= CS8;
    // Output processing stays as it is: the frames contain no line ends.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    return t;
}

RawMode::RawMode(int fd) : fd_(fd) { enter(); }

RawMode::~RawMode() { restore(); }

void RawMode::enter()
{
    // While raw input is on, the saved mode stays the one found at the start;
    // after a restore the mode found now is the one to give back later.
    termios now = saved_;
    if (!active_ && tcgetattr(fd_, &now) != 0)
        throw_terminal_error("Der Modus des Terminals ist nicht lesbar");
    const termios raw = raw_from(now);
    if (tcsetattr(fd_, TCSANOW, &raw) != 0)
        throw_terminal_error("Das Terminal l\u00e4sst sich nicht auf Tasteneingabe ohne Echo schalten");
    saved_ = now;
    active_ = true;
}

void RawMode::restore() noexcept
{
    if (!active_)
        return;
    tcsetattr(fd_, TCSANOW, &saved_);
    active_ = false;
}

}  // namespace lampcore
