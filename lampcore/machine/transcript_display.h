// Plain standard output as the display: a UTF-8 transcript of the printed
// lines, each prompt with the reply behind it, no escape sequences.
#pragma once

#include <cstdio>

#include "machine/display.h"

namespace lampcore {

class TranscriptDisplay final : public Display {
public:
    explicit TranscriptDisplay(std::FILE* out) : out_(out) {}

    void printed(const Screen&, std::string_view cp437) override;
    void new_line(const Screen&) override;
    void replied(const Screen&, std::string_view cp437) override;
    void flush() override { std::fflush(out_); }

private:
    std::FILE* out_;
};

}  // namespace lampcore
