// SPDX-License-Identifier: MIT
// Reading the value out of a reply line typed at a number or text prompt.
// Pure functions: no screen, no keyboard; the prompt code shows the answers.
#pragma once

#include <string>
#include <string_view>

namespace lampcore {

// What a number reply comes to.  refused is answered with "Korrigieren Sie
// die Eingabe" only; overflow with "Überlauf" before it; wrong_type with
// "Unverträgliche Datentypen" before it.
enum class ReplyVerdict { accepted, refused, overflow, wrong_type };

// value is the number rounded to single precision when accepted, else 0.
struct NumberReply {
    ReplyVerdict verdict = ReplyVerdict::refused;
    float value = 0;
};

// Reads a number reply (code page 437 bytes, any length, any byte values):
// a decimal number with blanks anywhere in it, or &H hexadecimal, &O or &
// octal, with at most one type mark behind it and only blanks after that.
NumberReply read_number_reply(std::string_view reply);

// text is the text read when accepted, else empty.
struct TextReply {
    bool accepted = false;
    std::string text;
};

// Reads a text reply: a double-quoted text, or the line up to its end
// without blanks at either end; a comma outside quotes refuses it.
TextReply read_text_reply(std::string_view reply);

// The verdict's name, for messages of tests and tools.
const char* verdict_name(ReplyVerdict verdict);

}  // namespace lampcore
