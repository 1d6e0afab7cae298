// SPDX-License-Identifier: MIT
// Plain standard input as the keyboard: line ends, the last line, the 255
// characters a reply holds, and input that arrives in pieces.
#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "console/stream_keyboard.h"

namespace lampcore {
namespace {

// A pipe fed piece by piece from a thread: each piece is written only after
// the keyboard has read everything before it, so each arrives in reads of
// its own; then the pipe is closed.
class PiecewiseInput {
public:
    explicit PiecewiseInput(std::vector<std::string> pieces)
    {
        if (pipe2(fds_, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
        writer_ = std::thread([this, pieces = std::move(pieces)] {
            for (const std::string& piece : pieces) {
                wait_until_read();
                for (std::size_t done = 0; done < piece.size();) {
                    const ssize_t n = write(fds_[1], piece.data() + done, piece.size() - done);
                    if (n <= 0)
                        break;
                    done += static_cast<std::size_t>(n);
                }
            }
            wait_until_read();
            close(fds_[1]);
        });
    }
    ~PiecewiseInput()
    {
        writer_.join();
        close(fds_[0]);
    }
    int fd() const { return fds_[0]; }

private:
    void wait_until_read()
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        int waiting = 0;
        while (ioctl(fds_[0], FIONREAD, &waiting) == 0 && waiting > 0 && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }

    int fds_[2] = {-1, -1};
    std::thread writer_;
};

// All reply lines until the end of input, each cut at 255 characters.
std::vector<std::string> all_lines(std::vector<std::string> pieces)
{
    PiecewiseInput input(std::move(pieces));
    StreamKeyboard keyboard(input.fd());
    std::vector<std::string> lines;
    try {
        for (;;)
            lines.push_back(*keyboard.read_line(255));
    } catch (const InputEnded&) {
    }
    return lines;
}

struct LineCase {
    const char* name;
    std::vector<std::string> pieces;
    std::vector<std::string> lines;
};

TEST(StreamKeyboard, ReplyLines)
{
    const std::string ue = "\xC3\xBC";  // "ü" in UTF-8, 0x81 in code page 437
    const LineCase cases[] = {
        {"LF", {"600\nn\n"}, {"600", "n"}},
        {"CR LF is one line end", {"600\r\nn\r\n"}, {"600", "n"}},
        {"CR LF split between two reads", {"600\r", "\nn\n"}, {"600", "n"}},
        {"a character split between two reads", {"\xC3", "\xBC\n"}, {"\x81"}},
        {"the last line without LF", {"600\n1E36"}, {"600", "1E36"}},
        {"the last line without LF, in pieces", {"1E", "36"}, {"1E36"}},
        {"an empty line", {"\n\n"}, {"", ""}},
        {"255 characters and more", {std::string(300, '7') + "\n6\n"}, {std::string(255, '7'), "6"}},
        {"255 two-byte characters and more",
         {[&] {
             std::string s;
             for (int i = 0; i < 300; ++i)
                 s += ue;
             return s + "\n";
         }()},
         {std::string(255, '\x81')}},
        {"the rest of a long line arriving in pieces",
         {std::string(200, '1'), std::string(200, '2'), "3\r", "\n4\n"},
         {std::string(200, '1') + std::string(55, '2'), "4"}},
        {"a CR at the end of a cut line", {std::string(255, '5') + "\r\n"}, {std::string(255, '5')}},
        {"a CR inside a line stays in it", {"6\r00\n", "\r\r\n"}, {"6\r00", "\r"}},
        {"a line of 4 MiB", {std::string(4 << 20, '9') + "\n600\n"}, {std::string(255, '9'), "600"}},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(all_lines(c.pieces), c.lines);
    }
}

// All keys until the end of input.
std::vector<KeyText> all_keys(std::vector<std::string> pieces)
{
    PiecewiseInput input(std::move(pieces));
    StreamKeyboard keyboard(input.fd());
    std::vector<KeyText> keys;
    try {
        for (;;)
            keys.push_back(keyboard.read_key());
    } catch (const InputEnded&) {
    }
    return keys;
}

TEST(StreamKeyboard, KeysAndEnter)
{
    const LineCase cases[] = {
        {"LF is Enter", {"x\ny"}, {"x", "\r", "y"}},
        {"CR LF is one Enter", {"x\r\ny"}, {"x", "\r", "y"}},
        {"CR LF split between two reads is one Enter", {"x\r", "\ny"}, {"x", "\r", "y"}},
        {"a lone CR is Enter", {"x\ry"}, {"x", "\r", "y"}},
        {"two-byte characters are one key", {"\xC3", "\xBC"}, {"\x81"}},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(all_keys(c.pieces), c.lines);
    }
}

}  // namespace
}  // namespace lampcore
