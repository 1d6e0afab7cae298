// SPDX-License-Identifier: MIT
// Prompted line input: the prompt, the reply, and the answers to a refused
// reply.
#include "io/io.h"
#include "io/line_editor.h"
#include "io/reply.h"
#include "io/state.h"
#include "io/stop.h"
#include "machine/cp437.h"

namespace lampcore {

using detail::state;

namespace {

// Shows the prompt and reads the reply line; the cursor ends on the next line.
std::string read_reply(std::string_view prompt, std::string_view refusal)
{
    auto& s = state();
    detail::write_text(prompt);
    // The watch gets the question before anything is read; refusal is empty on the first round and
    // holds the last answer when the prompt is repeated.
    if (s.machine.watch)
        s.machine.watch->asking(prompt, refusal);
    detail::flush_outputs();
    std::string reply;
    // A keyboard that delivers whole lines yields one here; without a value the line is edited key
    // by key. Only the whole line is written to the screen below, because edit_reply_line() has
    // echoed its own text already.
    if (std::optional<std::string> line = s.machine.keyboard->read_line(detail::max_reply_length)) {
        reply = std::move(*line);
        // Only the text before the break is shown: from "1", \x03, "5" the screen gets "1", and
        // the rest is dropped.
        const auto brk = reply.find('\x03');
        if (brk != std::string::npos) {
            detail::write_text(std::string_view{reply}.substr(0, brk));
            detail::break_stop();
        }
        screen_write(s.screen, reply);
    } else {
        reply = detail::edit_reply_line();
    }
    if (s.machine.display)
        s.machine.display->replied(s.screen, reply);
    if (s.machine.watch)
        s.machine.watch->answered();
    detail::new_line();
    return reply;
}

// Answers a refused reply; returns the answer in one line, for the watch.
std::string answer_refusal(ReplyVerdict verdict)
{
    // read_reply() has already ended the reply's line, so this leaves one empty line above the
    // answer.
    detail::new_line();
    std::string told;
    if (verdict == ReplyVerdict::overflow)
        told = cp437_text<"Überlauf">();
    else if (verdict == ReplyVerdict::wrong_type)
        told = cp437_text<"Unverträgliche Datentypen">();
    if (!told.empty())
        print_line(told);
    print_line("Korrigieren Sie die Eingabe");
    return told.empty() ? "Korrigieren Sie die Eingabe" : told + "\nKorrigieren Sie die Eingabe";
}

}  // namespace

float ask_number(std::string_view prompt) { return ask_number_unless_empty(prompt).value_or(0.0f); }

std::optional<float> ask_number_unless_empty(std::string_view prompt)
{
    std::string refusal;
    for (;;) {
        const std::string reply = read_reply(prompt, refusal);
        const NumberReply r = read_number_reply(reply);
        if (r.verdict == ReplyVerdict::accepted) {
            // A blank reply and a typed 0 both come back accepted with value 0, so the raw line
            // has to tell them apart. These are the same three blanks that the parser skips.
            if (reply.find_first_not_of(" \t\n") == std::string::npos)
                return std::nullopt;
            return r.value;
        }
        refusal = answer_refusal(r.verdict);
    }
}

std::string ask_text(std::string_view prompt)
{
    std::string refusal;
    for (;;) {
        TextReply r = read_text_reply(read_reply(prompt, refusal));
        if (r.accepted)
            return std::move(r.text);
        // A text reply is refused without a reason, so only the request to correct it is printed.
        refusal = answer_refusal(ReplyVerdict::refused);
    }
}

}  // namespace lampcore
