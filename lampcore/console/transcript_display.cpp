// SPDX-License-Identifier: MIT
// The transcript of printed lines and replies.
#include "console/transcript_display.h"

#include <cerrno>
#include <stdio_ext.h>

#include "machine/codeset.h"
#include "machine/signals.h"
#include "machine/system_message.h"

namespace lampcore {

TranscriptDisplay::~TranscriptDisplay()
{
    if (!stop_signal_arrived())
        return;
    std::fflush(out_);
    // The flush comes first so that whatever the output still takes goes out; only the rest is
    // thrown away.
    __fpurge(out_);
    std::clearerr(out_);
}

void TranscriptDisplay::check()
{
    if (!std::ferror(out_))
        return;
    if (stop_signal_arrived()) {
        // Interrupted, or the output released on the stop takes no more.
        std::clearerr(out_);
        return;
    }
    // The first failure is the one kept, because the stream's error flag stays set and later calls
    // come here again. A zero errno becomes EIO, as 0 in error_ means that nothing failed.
    if (error_ == 0)
        error_ = errno != 0 ? errno : EIO;
}

void TranscriptDisplay::put(const std::string& bytes)
{
    std::fwrite(bytes.data(), 1, bytes.size(), out_);
    check();
}

void TranscriptDisplay::write(const std::string& text)
{
    put(text);
    line_ += text;
}

void TranscriptDisplay::write_pending_reply()
{
    if (echo_) {
        // The echo stands on the terminal already.
        line_ += output_from_cp437(echoed_);
    } else if (!reply_.empty()) {
        write(output_from_cp437(reply_));
    }
    // With both cleared, a second call adds nothing: printed() or new_line() after replied() does
    // not repeat the reply.
    reply_.clear();
    echoed_.clear();
}

void TranscriptDisplay::printed(const Screen&, std::string_view cp437)
{
    write_pending_reply();
    write(output_from_cp437(cp437));
}

void TranscriptDisplay::new_line(const Screen&)
{
    write_pending_reply();
    // This goes through put(), not write(): line_ holds just the current line, which editing()
    // sends again after a carriage return.
    put("\n");
    line_.clear();
}

void TranscriptDisplay::editing(const Screen&, std::string_view reply_cp437)
{
    reply_ = reply_cp437;
    if (!echo_ || reply_ == echoed_)
        return;
    std::string out;
    if (reply_.starts_with(echoed_)) {
        out = output_from_cp437(std::string_view(reply_).substr(echoed_.size()));
    } else {
        // Back to the start of the line, the line anew, blanks over what was
        // longer, and back behind the reply.
        const std::string again = "\r" + line_ + output_from_cp437(reply_);
        out = again;
        // Both lengths are in code page 437, one byte a character, so their difference is the
        // number of columns to blank. With "? " in line_ and "123" cut to "12", the output is CR,
        // "? 12", one blank, CR, "? 12".
        if (echoed_.size() > reply_.size())
            out += std::string(echoed_.size() - reply_.size(), ' ') + again;
    }
    put(out);
    flush();
    echoed_ = reply_;
}

void TranscriptDisplay::replied(const Screen& s, std::string_view cp437)
{
    if (echo_)
        editing(s, cp437);
    else
        reply_ = cp437;
    write_pending_reply();
}

void TranscriptDisplay::beep()
{
    if (!echo_ || bell_.empty())
        return;
    put(bell_);
    flush();
}

void TranscriptDisplay::flush()
{
    std::fflush(out_);
    // The stream may buffer its output, so a full disk may show only at the flush.
    check();
}

void TranscriptDisplay::end_line()
{
    write_pending_reply();
    // Tested after the pending reply is written, since that reply may be all the line holds.
    if (!line_.empty()) {
        put("\n");
        line_.clear();
    }
    flush();
}

std::string TranscriptDisplay::failure() const
{
    return error_ == 0 ? "" : system_message("Mitschrift auf der Standardausgabe", error_);
}

}  // namespace lampcore
