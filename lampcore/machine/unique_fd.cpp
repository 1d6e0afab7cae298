// SPDX-License-Identifier: MIT
// The owned file descriptor.
#include "machine/unique_fd.h"

#include <unistd.h>

namespace lampcore {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept
{
    // release() empties other before the old descriptor is closed, so two owners never hold one
    // number.
    if (this != &other)
        reset(other.release());
    return *this;
}

UniqueFd::~UniqueFd()
{
    if (fd_ >= 0)
        close(fd_);
}

int UniqueFd::release()
{
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

void UniqueFd::reset(int fd)
{
    // Closing an equal number would leave this object owning a closed descriptor.
    if (fd_ >= 0 && fd_ != fd)
        close(fd_);
    fd_ = fd;
}

}  // namespace lampcore
