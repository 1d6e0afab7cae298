// SPDX-License-Identifier: MIT
// Plain standard output as the display: a transcript of the printed lines,
// each prompt with the reply behind it, in the locale's code set, no escape
// sequences.  On a terminal that cannot place its cursor, where keys come
// one by one unechoed, the transcript also echoes the reply being typed
// with nothing but characters and carriage returns.
#pragma once

#include <cstdio>
#include <string>

#include "machine/display.h"

namespace lampcore {

class TranscriptDisplay final : public Display {
public:
    // echo_replies: the user reads this output on the terminal the keys
    // come from; bell: what rings the terminal's bell (empty: nothing).
    explicit TranscriptDisplay(std::FILE* out, bool echo_replies = false, std::string bell = {})
        : out_(out), echo_(echo_replies), bell_(std::move(bell))
    {
    }

    // After a stop signal, what the output did not take (a pipe nobody
    // reads: release_output_on_stop) is dropped, so that the program's end
    // does not wait for it either.
    ~TranscriptDisplay() override;
    TranscriptDisplay(const TranscriptDisplay&) = delete;
    TranscriptDisplay& operator=(const TranscriptDisplay&) = delete;

    void printed(const Screen&, std::string_view cp437) override;
    void new_line(const Screen&) override;
    void editing(const Screen&, std::string_view reply_cp437) override;
    void replied(const Screen&, std::string_view cp437) override;
    void beep() override;
    void flush() override;
    bool is_terminal() const override { return echo_; }

    // Ends an unfinished last line, so the transcript ends with a new line.
    void end_line();

    // What went wrong with the first write that failed (a full disk, a
    // reader that went away), "" while every write went out.  The program
    // goes on; it tells this at the end.  A write cut short after a stop
    // signal (nobody read the output) is no failure.
    std::string failure() const;

private:
    // Writes bytes that the current line then shows.
    void write(const std::string& text);
    // Writes bytes that stand on the terminal already or are no text.
    void put(const std::string& bytes);
    // Writes the reply typed so far, when it was not written yet.
    void write_pending_reply();
    // Notes the error of a write that just failed.
    void check();

    std::FILE* out_;
    bool echo_;
    std::string bell_;
    std::string line_;    // what the current line shows before the reply, as written
    std::string reply_;   // the reply typed so far (code page 437)
    std::string echoed_;  // the part of it on the terminal (echo_replies)
    int error_ = 0;
};

}  // namespace lampcore
