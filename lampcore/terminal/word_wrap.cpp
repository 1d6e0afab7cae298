// SPDX-License-Identifier: MIT
// Laying out short texts in lines.
#include "terminal/word_wrap.h"

namespace lampcore {

// Bytes of the form 10xxxxxx continue a character and are not counted: "für" has four bytes and
// length 3.
int utf8_length(std::string_view utf8)
{
    int n = 0;
    for (char c : utf8)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++n;
    return n;
}

namespace {

// The byte offset of the first count characters of utf8.
std::size_t utf8_prefix(std::string_view utf8, int count)
{
    // Stops at the first byte of the character after the wanted ones, so a cut never splits a
    // character. For "für" and count 2 the offset is 3; a shorter text gives its full size.
    std::size_t i = 0;
    int seen = 0;
    while (i < utf8.size()) {
        if ((static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80) {
            if (seen == count)
                break;
            ++seen;
        }
        ++i;
    }
    return i;
}

}  // namespace

std::vector<std::string> wrap_words(std::string_view utf8, int width)
{
    std::vector<std::string> lines;
    // With width 0 the cutting loop below would take nothing off and never end.
    if (width <= 0)
        return lines;
    std::string line;
    int line_len = 0;
    std::size_t i = 0;
    while (i < utf8.size()) {
        if (utf8[i] == ' ') {
            ++i;
            continue;
        }
        std::size_t end = utf8.find(' ', i);
        if (end == std::string_view::npos)
            end = utf8.size();
        std::string_view word = utf8.substr(i, end - i);
        i = end;
        int len = utf8_length(word);
        // The line begun so far goes out first to keep the order. A word of 25 characters at width
        // 10 gives two full lines, and its last 5 characters start a line that later words may
        // join.
        while (len > width) {
            if (line_len > 0) {
                lines.push_back(line);
                line.clear();
                line_len = 0;
            }
            const std::size_t cut = utf8_prefix(word, width);
            lines.emplace_back(word.substr(0, cut));
            word.remove_prefix(cut);
            len -= width;
        }
        if (len == 0)
            continue;
        // The 1 is the joining blank: at width 10, words of 4 and 5 characters just fit on one
        // line.
        if (line_len > 0 && line_len + 1 + len > width) {
            lines.push_back(line);
            line.clear();
            line_len = 0;
        }
        if (line_len > 0) {
            line += ' ';
            ++line_len;
        }
        line += word;
        line_len += len;
    }
    if (line_len > 0)
        lines.push_back(line);
    return lines;
}

}  // namespace lampcore
