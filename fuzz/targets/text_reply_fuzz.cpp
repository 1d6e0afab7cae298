// SPDX-License-Identifier: MIT
// Fuzz target: the text reply of the prompts.  Any bytes are a reply.
// Besides not crashing, the reading must keep these properties:
// - a refused reply has a comma outside double quotes, or text after the
//   closing quote, and gives the empty text;
// - an accepted text is a piece of the reply, and blanks before the reply
//   change nothing;
// - an unquoted text has no blank at either end and no comma, and reads
//   back as itself; any text without a double quote reads back from its
//   quoted form.
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "io/reply.h"

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view reply(reinterpret_cast<const char*>(data), size);
    const lampcore::TextReply r = lampcore::read_text_reply(reply);
    const std::string shown = fuzz::printable(reply);

    const std::size_t start = reply.find_first_not_of(" \t\n");
    const std::string_view rest = start == std::string_view::npos ? std::string_view() : reply.substr(start);
    const bool quoted = !rest.empty() && rest.front() == '"';

    if (!r.accepted) {
        fuzz::expect(r.text.empty(), "refused reply with a text: " + shown);
        if (quoted) {
            const std::size_t close = rest.find('"', 1);
            fuzz::expect(close != std::string_view::npos &&
                             rest.find_first_not_of(" \t\n", close + 1) != std::string_view::npos,
                         "quoted reply refused without text behind the quote: " + shown);
        } else {
            fuzz::expect(rest.find(',') != std::string_view::npos, "refused without a comma: " + shown);
        }
        return 0;
    }

    fuzz::expect(reply.find(r.text) != std::string_view::npos, "text not taken from the reply: " + shown);
    const lampcore::TextReply padded = lampcore::read_text_reply(" \t\n" + std::string(reply));
    fuzz::expect(padded.accepted && padded.text == r.text, "blanks before the reply change it: " + shown);

    if (!quoted) {
        fuzz::expect(r.text.find(',') == std::string::npos, "unquoted text with a comma: " + shown);
        fuzz::expect(r.text.empty() || (!is_blank(r.text.front()) && r.text.back() != ' ' && r.text.back() != '\t'),
                     "unquoted text with blanks at an end: " + fuzz::printable(r.text) + " from " + shown);
        const lampcore::TextReply again = lampcore::read_text_reply(r.text);
        fuzz::expect(again.accepted && again.text == r.text, "unquoted text does not read back: " + shown);
    }
    if (r.text.find('"') == std::string::npos) {
        const lampcore::TextReply again = lampcore::read_text_reply("\"" + r.text + "\"");
        fuzz::expect(again.accepted && again.text == r.text, "quoted form does not read back: " + shown);
    }
    return 0;
}
