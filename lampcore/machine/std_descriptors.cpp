// SPDX-License-Identifier: MIT
// Closed standard descriptors opened on /dev/null.
#include "machine/std_descriptors.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace lampcore {

void open_closed_std_descriptors()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF)
            continue;
        // The lowest free number is fd itself: the ones below are open.
        const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) {
            dup2(opened, fd);
            close(opened);
        }
    }
}

}  // namespace lampcore
