// The transcript of printed lines and replies.
#include "machine/transcript_display.h"

#include <cerrno>
#include <cstring>

#include "machine/cp437.h"

namespace lampcore {

void TranscriptDisplay::check()
{
    // The stream's error mark stays set, so only the first failure may store its errno. EIO stands
    // in for an errno of 0, because 0 in error_ means no failure.
    if (error_ == 0 && std::ferror(out_))
        error_ = errno != 0 ? errno : EIO;
}

void TranscriptDisplay::printed(const Screen&, std::string_view cp437)
{
    const std::string text = utf8_from_cp437(cp437);
    std::fwrite(text.data(), 1, text.size(), out_);
    check();
}

void TranscriptDisplay::new_line(const Screen&)
{
    std::fputc('\n', out_);
    check();
}

void TranscriptDisplay::replied(const Screen& s, std::string_view cp437) { printed(s, cp437); }

void TranscriptDisplay::flush()
{
    // Text waits in the stream's buffer, so a full disk may show only here.
    std::fflush(out_);
    check();
}

std::string TranscriptDisplay::failure() const
{
    return error_ == 0 ? "" : std::string("Mitschrift auf der Standardausgabe: ") + std::strerror(error_);
}

}  // namespace lampcore
