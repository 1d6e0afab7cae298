// SPDX-License-Identifier: MIT
// Frames to a terminal that takes no more: the part it did not take waits,
// goes out first once it takes bytes again, and comes before the last bytes
// when the terminal is handed back.  A pipe of one page stands in for the
// terminal, so that what it takes is known to the byte.
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <string>
#include <thread>
#include <unistd.h>

#include "terminal/frame_sender.h"

namespace lampcore {
namespace {

// A pipe that holds one page; the reader end is read by drain().
class SmallPipe {
public:
    SmallPipe()
    {
        if (pipe2(fds_, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe2 failed");
        fcntl(fds_[1], F_SETPIPE_SZ, 4096);
        capacity_ = static_cast<std::size_t>(fcntl(fds_[1], F_GETPIPE_SZ));
    }
    ~SmallPipe()
    {
        close_writer();
        close_reader();
    }
    int writer() const { return fds_[1]; }
    std::size_t capacity() const { return capacity_; }
    void close_writer()
    {
        if (fds_[1] >= 0)
            close(fds_[1]);
        fds_[1] = -1;
    }
    void close_reader()
    {
        if (fds_[0] >= 0)
            close(fds_[0]);
        fds_[0] = -1;
    }
    // Everything up to the end of the pipe.
    std::string drain() const
    {
        std::string all;
        char buf[1024];
        for (ssize_t n; (n = read(fds_[0], buf, sizeof buf)) > 0;)
            all.append(buf, static_cast<std::size_t>(n));
        return all;
    }

private:
    int fds_[2] = {-1, -1};
    std::size_t capacity_ = 0;
};

// Bytes that show where they were cut: a count in every line.
std::string numbered(const char* what, std::size_t at_least)
{
    std::string out;
    for (int i = 0; out.size() < at_least; ++i)
        out += std::string(what) + " " + std::to_string(i) + "\n";
    return out;
}

TEST(FrameSender, TheUnsentRestOfAFrameComesBeforeTheLastBytesWhenTheTerminalIsHandedBack)
{
    SmallPipe terminal;
    const std::string frame = numbered("frame", terminal.capacity() + 1500);
    const std::string last = "\x1b[0m\x1b[?25h";
    std::string got;
    std::thread reader;
    {
        FrameSender sender(terminal.writer());
        sender.send(frame);
        ASSERT_FALSE(sender.idle()) << "the pipe took a frame larger than itself";
        EXPECT_FALSE(sender.push()) << "a full terminal took more";
        EXPECT_EQ(sender.fd_to_watch(0), terminal.writer()) << "nothing waits for room";
        // Read again, as a terminal that was held up (Ctrl-S, a slow line).
        reader = std::thread([&] { got = terminal.drain(); });
        sender.send_last(last);
        EXPECT_TRUE(sender.idle());
    }
    terminal.close_writer();
    reader.join();
    EXPECT_EQ(got, frame + last);
}

TEST(FrameSender, ATerminalThatSaysItHasRoomAndTakesNothingIsLeftAloneForAFrameInterval)
{
    SmallPipe terminal;
    FrameSender sender(terminal.writer());
    sender.send(numbered("frame", terminal.capacity() + 10));
    ASSERT_FALSE(sender.idle());
    const std::int64_t now = 5'000'000'000;
    sender.room_said(now);
    EXPECT_EQ(sender.fd_to_watch(now), -1);
    EXPECT_EQ(sender.retry_time(now), now + frame_interval_ns);
    EXPECT_EQ(sender.fd_to_watch(now + frame_interval_ns), terminal.writer());
}

TEST(FrameSender, AGoneTerminalTakesNothingAndHoldsNothing)
{
    std::signal(SIGPIPE, SIG_IGN);
    SmallPipe terminal;
    FrameSender sender(terminal.writer());
    sender.send(numbered("frame", terminal.capacity() + 10));
    ASSERT_FALSE(sender.idle());
    terminal.close_reader();  // hung up: every write fails
    sender.push();
    EXPECT_TRUE(sender.idle()) << "the rest is kept for a terminal that is gone";
    sender.send("next frame");
    EXPECT_TRUE(sender.idle());
    EXPECT_EQ(sender.fd_to_watch(0), -1);
}

}  // namespace
}  // namespace lampcore
