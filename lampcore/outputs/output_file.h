// SPDX-License-Identifier: MIT
// The file a lamp output writes (trace:, vcd:).  Opening it changes nothing
// in it, so that an output opened after it that fails leaves the file as it
// was; begin() empties it once every output has opened.  The file is locked
// against a second program writing it at the same time.  A FIFO is written
// without blocking: a reader that stops reading never holds up the steps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "machine/unique_fd.h"

namespace lampcore {

// How long the opening of a FIFO waits for its reader.
inline constexpr std::int64_t fifo_reader_wait_ns = 5'000'000'000;
// How much a FIFO's reader may fall behind before the output ends.
inline constexpr std::size_t fifo_backlog_limit = 1 << 20;
// How long the end of the program waits for a FIFO's reader to take the rest.
inline constexpr std::int64_t fifo_drain_wait_ns = 1'000'000'000;

class OutputFile {
public:
    // Opens (or creates) the file for writing without emptying it; what
    // names it in messages ("Spurdatei").  Throws std::runtime_error with a
    // German message when it cannot be opened, is a directory or a block
    // device, is written by another program, or is a FIFO that nobody reads
    // within fifo_reader_wait_ns.
    OutputFile(std::string what, std::string path);
    // Pushes the rest out (a FIFO for at most fifo_drain_wait_ns); a file
    // that was created and never begun is removed again.
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Empties a regular file; until then nothing is written.
    void begin();
    // Adds text; a full buffer is written out.
    void write(std::string_view text);
    // Writes the buffer out (into a FIFO as far as its reader takes it).
    void flush();
    // False once writing failed; failure() says why.
    bool ok() const { return bool(fd_); }
    // Empty while the file works: "Spurdatei PATH: No space left on device".
    const std::string& failure() const { return failure_; }
    // Writes out what it can and ends the output with the notice "WHAT
    // PATH: why".
    void stop(const std::string& why);

private:
    void push(bool drain);

    std::string what_;
    std::string path_;
    UniqueFd fd_;
    bool fifo_ = false;
    bool created_ = false;
    bool begun_ = false;
    std::string buffer_;
    std::string failure_;
};

}  // namespace lampcore
