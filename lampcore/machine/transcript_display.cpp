// The transcript of printed lines and replies.
#include "machine/transcript_display.h"

#include <string>

#include "machine/cp437.h"

namespace lampcore {

void TranscriptDisplay::printed(const Screen&, std::string_view cp437)
{
    const std::string text = utf8_from_cp437(cp437);
    std::fwrite(text.data(), 1, text.size(), out_);
}

void TranscriptDisplay::new_line(const Screen&) { std::fputc('\n', out_); }

void TranscriptDisplay::replied(const Screen& s, std::string_view cp437) { printed(s, cp437); }

}  // namespace lampcore
