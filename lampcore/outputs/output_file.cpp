// SPDX-License-Identifier: MIT
// The file of a trace or waveform output: opened without emptying it,
// locked, and a FIFO written without blocking.
#include "outputs/output_file.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "machine/system_message.h"

namespace lampcore {

namespace {

// The buffer is written out when it holds this much.
constexpr std::size_t buffer_size = 1 << 16;

std::int64_t monotonic_ns()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // The monotonic clock does not move when the system time is set, so deadlines computed from it
    // hold.
    return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// A signal may end the sleep early; the caller's loop simply tries again and checks its own
// deadline.
void sleep_ns(std::int64_t ns)
{
    timespec ts{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
    nanosleep(&ts, nullptr);
}

// Cuts to whole seconds: 5'000'000'000 gives "5 s", and 1'900'000'000 would give "1 s".
std::string seconds_text(std::int64_t ns) { return std::to_string(ns / 1'000'000'000) + " s"; }

}  // namespace

OutputFile::OutputFile(std::string what, std::string path) : what_(std::move(what)), path_(std::move(path))
{
    const std::string name = what_ + " " + path_;
    struct stat st {};
    // The type must be known before opening: a plain open of a FIFO for writing would block until
    // a reader comes.
    const bool exists = stat(path_.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode))
        throw std::runtime_error(name + " kann nicht angelegt werden: ist ein Verzeichnis");
    if (exists && S_ISBLK(st.st_mode))
        throw std::runtime_error(name + " ist ein Blockgerät: die Ausgabe gehört in eine Datei");
    // O_TRUNC is left out on purpose: the old content has to survive until begin().
    constexpr int flags = O_WRONLY | O_NOCTTY | O_CLOEXEC;
    if (exists && S_ISFIFO(st.st_mode)) {
        // Without a reader a FIFO does not open for writing; wait a while
        // for one (it may be starting at the same time).
        fifo_ = true;
        const std::int64_t end = monotonic_ns() + fifo_reader_wait_ns;
        fd_.reset(open(path_.c_str(), flags | O_NONBLOCK));
        while (!fd_) {
            const int err = errno;
            // ENXIO is how a non-blocking open reports a FIFO without a reader; it and an
            // interrupted call are worth another try, any other error is final.
            if (err != ENXIO && err != EINTR)
                throw std::runtime_error(system_message(name + " kann nicht angelegt werden", err));
            if (monotonic_ns() > end)
                throw std::runtime_error(name + ": niemand liest die FIFO (" + seconds_text(fifo_reader_wait_ns) +
                                         " gewartet); zuerst das Programm starten, das sie liest");
            sleep_ns(20'000'000);
            fd_.reset(open(path_.c_str(), flags | O_NONBLOCK));
        }
    } else {
        fd_.reset(open(path_.c_str(), flags));
        if (!fd_ && errno == ENOENT) {
            // O_EXCL makes created_ true only if this very call made the file, so the destructor
            // cannot remove one that somebody else created in between.
            fd_.reset(open(path_.c_str(), flags | O_CREAT | O_EXCL, 0666));
            created_ = bool(fd_);
        }
        if (!fd_) {
            const int err = errno;
            throw std::runtime_error(system_message(name + " kann nicht angelegt werden", err));
        }
    }
    // A file system without locks (some FUSE ones) leaves the file unlocked.
    if (fstat(fd_.get(), &st) == 0 && (S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode)) &&
        flock(fd_.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        fd_.reset();
        throw std::runtime_error(name + " schreibt schon ein anderes laufendes Programm; jeder Lauf braucht "
                                        "seine eigene Datei");
    }
}

OutputFile::~OutputFile()
{
    // Text that was buffered but never followed by begin() is dropped here, which leaves an
    // existing file as it was.
    if (fd_ && begun_)
        push(true);
    fd_.reset();
    if (created_ && !begun_)
        unlink(path_.c_str());
}

void OutputFile::begin()
{
    // A second call must not empty the file again, as output may already be in it.
    if (begun_ || !fd_)
        return;
    struct stat st {};
    if (fstat(fd_.get(), &st) == 0 && S_ISREG(st.st_mode) && ftruncate(fd_.get(), 0) != 0) {
        const int err = errno;
        throw std::runtime_error(system_message(what_ + " " + path_ + " lässt sich nicht leeren", err));
    }
    begun_ = true;
}

void OutputFile::write(std::string_view text)
{
    if (!fd_)
        return;
    // Before begin() the text only gathers here, whatever its size; the first push after begin()
    // writes it in order.
    buffer_.append(text);
    if (begun_ && buffer_.size() >= buffer_size)
        push(false);
}

void OutputFile::flush()
{
    if (fd_ && begun_)
        push(false);
}

void OutputFile::stop(const std::string& why)
{
    if (!fd_)
        return;
    // push() may fail and call stop() itself. That inner call closes the file and sets failure_,
    // so the outer one returns below and the first reason is kept.
    if (begun_)
        push(false);
    if (!fd_)
        return;  // the push failed and said why
    fd_.reset();
    buffer_.clear();
    failure_ = what_ + " " + path_ + ": " + why;
}

void OutputFile::push(bool drain)
{
    // Only a draining FIFO gets a deadline; otherwise end stays 0 and is not waited for.
    const std::int64_t end = drain && fifo_ ? monotonic_ns() + fifo_drain_wait_ns : 0;
    std::size_t sent = 0;
    while (sent < buffer_.size()) {
        const ssize_t n = ::write(fd_.get(), buffer_.data() + sent, buffer_.size() - sent);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN) {
            // The FIFO is full: its reader takes the rest later.
            const std::int64_t left = end - monotonic_ns();
            if (!drain || left <= 0)
                break;
            pollfd p{fd_.get(), POLLOUT, 0};
            // Rounded up so that the last fraction of a millisecond does not become a busy loop:
            // 250'000 ns left gives 0 + 1 = 1 ms. The result is not needed, since the next write
            // and the deadline decide.
            poll(&p, 1, static_cast<int>(left / 1'000'000) + 1);
            continue;
        }
        // A write that returns 0 sets no errno, so it is reported as EIO.
        const std::string why = system_message("", n < 0 ? errno : EIO);
        // Cleared before stop(), which pushes again: with an empty buffer that push does nothing
        // and the recursion ends.
        buffer_.clear();
        stop(why);
        return;
    }
    // What the FIFO did not take stays at the front, so the next push continues at the exact byte.
    buffer_.erase(0, sent);
    // Exactly 1'048'576 bytes left over are still kept; one more ends the output.
    if (buffer_.size() > fifo_backlog_limit) {
        buffer_.clear();
        stop("der Leser der FIFO liest nicht mit (" + std::to_string(fifo_backlog_limit >> 20) +
             " MB ungelesen); die Ausgabe endet hier");
    }
}

}  // namespace lampcore
