// SPDX-License-Identifier: MIT
// The descriptor owner: each descriptor closed once, by its last owner.
#include "machine/unique_fd.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace lampcore {
namespace {

bool is_open(int fd) { return fcntl(fd, F_GETFD) >= 0; }

int open_null() { return open("/dev/null", O_RDONLY | O_CLOEXEC); }

TEST(UniqueFd, EachDescriptorIsClosedOnceByItsLastOwner)
{
    const int first = open_null();
    const int second = open_null();
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    {
        UniqueFd a(first);
        UniqueFd b(std::move(a));
        EXPECT_TRUE(is_open(first));
        UniqueFd c(second);
        c = std::move(b);  // second goes, first moves on
        EXPECT_FALSE(is_open(second));
        EXPECT_TRUE(is_open(first));
    }
    EXPECT_FALSE(is_open(first));

    const int third = open_null();
    UniqueFd d(third);
    d.reset(third);  // the same number again: still open
    EXPECT_TRUE(is_open(third));
    const int kept = d.release();
    d.reset();
    EXPECT_TRUE(is_open(kept));
    close(kept);
}

}  // namespace
}  // namespace lampcore
