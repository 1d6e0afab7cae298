// Building control sequences and laying out short texts.
#include "terminal/ansi.h"

#include "machine/cp437.h"

namespace lampcore {

// Builds terminal output in memory: the append functions only extend the caller's string, so
// sequences and text can be gathered before anything is written. Widths are counted in code
// points, not bytes; wrap_words measures with utf8_length and cuts with utf8_prefix, which share
// one lead-byte test and so agree.
void append_cursor_to(std::string& out, int row, int col)
{
    out += "\x1b[";
    out += std::to_string(row);
    out += ';';
    out += std::to_string(col);
    out += 'H';
}

void append_colour(std::string& out, std::uint8_t pc_colour, bool linux_console)
{
    const int ansi = ansi_from_pc[pc_colour & 15];
    // The leading 0 clears bold left by an earlier bright colour. PC colour 12 maps to 9: "1;31"
    // on the Linux console, "91" elsewhere.
    out += "\x1b[0;";
    if (ansi < 8) {
        out += std::to_string(30 + ansi);
    } else if (linux_console) {
        out += "1;";
        out += std::to_string(30 + ansi - 8);
    } else {
        out += std::to_string(90 + ansi - 8);
    }
    out += ";40m";
}

void append_title(std::string& out, std::string_view utf8)
{
    out += "\x1b]2;";
    // Control bytes are dropped because a BEL or ESC in the text would end the title early; the
    // cast keeps UTF-8 bytes from comparing as negative.
    for (char c : utf8)
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F)
            out += c;
    out += '\a';
}

void append_glyph(std::string& out, std::uint8_t cp437) { utf8_append(out, cp437_glyphs[cp437]); }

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
    std::size_t i = 0;
    int seen = 0;
    while (i < utf8.size()) {
        if ((static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80) {
            // Stops at the next lead byte, so the last character keeps its continuation bytes.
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
    // With width 0 the cutting loop below would never shorten a word.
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
        // At width 4, "abcdefghij" gives "abcd" and "efgh"; "ij" stays in word and can share its
        // line with later words.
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
        // Cutting leaves at least one character, so zero means a word of continuation bytes alone.
        if (len == 0)
            continue;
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
