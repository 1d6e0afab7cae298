// Plain standard output as the display: a UTF-8 transcript of the printed
// lines, each prompt with the reply behind it, no escape sequences.
#pragma once

#include <cstdio>
#include <string>

#include "machine/display.h"

namespace lampcore {

class TranscriptDisplay final : public Display {
public:
    explicit TranscriptDisplay(std::FILE* out) : out_(out) {}

    void printed(const Screen&, std::string_view cp437) override;
    void new_line(const Screen&) override;
    void replied(const Screen&, std::string_view cp437) override;
    void flush() override;

    // What went wrong with the first write that failed (a full disk, a
    // reader that went away), "" while every write went out.  The program
    // goes on; it tells this at the end.
    std::string failure() const;

private:
    // Notes the error of a write that just failed.
    void check();

    std::FILE* out_;
    int error_ = 0;
};

}  // namespace lampcore
