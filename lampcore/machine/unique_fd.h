// SPDX-License-Identifier: MIT
// Owners of what the system hands out: a file descriptor and a C stream,
// each closed when its owner goes.
#pragma once

#include <cstdio>
#include <memory>

namespace lampcore {

// An owned file descriptor, closed on destruction.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd();

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release();
    // Closes the descriptor now (if any) and owns fd instead.
    void reset(int fd = -1);

private:
    int fd_ = -1;
};

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// An owned C stream, closed on destruction (reset() closes it earlier).
using UniqueFile = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace lampcore
