// SPDX-License-Identifier: MIT
// Reading the pattern file.
#include "show/pattern_file.h"

#include <algorithm>

#include "show/key_names.h"
#include "show/parse_count.h"

namespace lampcore {

namespace {

// Parses the pattern file line by line and stops at the first fault with a FileError. Reader takes
// the lines in file order: a "muster" line closes the pattern before it and opens a new one, and
// the other lines add to the newest. The last pattern has no line after it to close it, so
// read_pattern_file calls finish once more at the end. load_pattern_file wraps this with the
// reading of the file and its name in the errors.
constexpr std::size_t max_name = 60;

// A lamp mask, "10000001" with lamp 1 on the left, or a byte 0 to 255.
bool parse_lamps(std::string_view word, std::uint8_t& byte)
{
    // The leftmost digit is the lowest bit: "10000001" gives 1 + 128 = 129. The mask is tried
    // first, and only at exactly eight digits.
    if (word.size() == 8 && word.find_first_not_of("01") == std::string_view::npos) {
        byte = 0;
        for (std::size_t i = 0; i < 8; ++i)
            if (word[i] == '1')
                byte |= static_cast<std::uint8_t>(1u << i);
        return true;
    }
    long v = 0;
    // At most three digits, so a mask with a digit missing, such as "0000001", is an unknown word
    // and not the byte 1.
    if (word.size() <= 3 && parse_count(word, 0, 255, v)) {
        byte = static_cast<std::uint8_t>(v);
        return true;
    }
    return false;
}

// The state while reading. patterns and key_lines grow together, so an index means the same
// pattern in both; check is a reference and must outlive the Reader.
struct Reader {
    const KeyCheck& check;
    std::vector<FilePattern> patterns;
    std::vector<int> key_lines;  // where each pattern's key was given
    int open_line = 0;           // the "muster" line of the pattern being read

    // Checks the newest pattern for a key and at least one step. What is missing has no line of
    // its own, so the error names the "muster" line.
    void finish()
    {
        if (patterns.empty())
            return;
        const FilePattern& p = patterns.back();
        if (p.key.empty())
            line_error(open_line, "Muster '" + p.name + "' hat keine Zeile 'taste'");
        if (p.bytes.empty())
            line_error(open_line, "Muster '" + p.name + "' hat keine Schritte");
    }

    // The newest pattern, or an error at this line when none is open. The reference holds only
    // until the next pattern is pushed.
    FilePattern& current(const FileLine& l)
    {
        if (patterns.empty())
            line_error(l.number, "'" + std::string(l.words[0]) + "' vor der ersten Zeile 'muster'");
        return patterns.back();
    }

    // n is how many words the line may have, the first included, so words[n] is the first one too
    // many.
    void no_more_words(const FileLine& l, std::size_t n)
    {
        if (l.words.size() > n)
            line_error(l.number, "überzähliges Wort '" + std::string(l.words[n]) + "'");
    }

    void key(const FileLine& l)
    {
        FilePattern& p = current(l);
        if (l.words.size() < 2)
            line_error(l.number, "'taste' ohne Taste");
        no_more_words(l, 2);
        if (!p.key.empty())
            line_error(l.number, "zweite Taste für Muster '" + p.name + "'");
        const std::string name(l.words[1]);
        const std::optional<KeyText> k = key_from_name(name);
        if (!k)
            line_error(l.number, "unbekannte Taste '" + name + "'");
        if (std::string why = check(*k); !why.empty())
            line_error(l.number, "Taste '" + name + "' " + why);
        // Looks at the earlier patterns only, not the one being read. Each of them has passed
        // finish, so its entry in key_lines is a real line number and not the 0 it began with.
        for (std::size_t i = 0; i + 1 < patterns.size(); ++i)
            if (patterns[i].key == *k)
                line_error(l.number, "Taste '" + name + "' gehört schon zu Muster '" + patterns[i].name + "' (Zeile " +
                                         std::to_string(key_lines[i]) + ")");
        p.key = *k;
        key_lines.back() = l.number;
    }

    void step(const FileLine& l, std::uint8_t byte)
    {
        FilePattern& p = current(l);
        no_more_words(l, 2);
        long length = 1;
        // Without a second word the length stays 1; "01000000 3" holds its lamps for three
        // intervals.
        if (l.words.size() == 2 && !parse_count(l.words[1], 1, max_step_length, length))
            line_error(l.number, "Länge '" + std::string(l.words[1]) + "' ist keine ganze Zahl von 1 bis " +
                                     std::to_string(max_step_length));
        // Tested before the push, so 256 steps fit and the 257th is refused.
        if (p.bytes.size() == max_pattern_steps)
            line_error(l.number, "mehr als " + std::to_string(max_pattern_steps) + " Schritte");
        p.bytes.push_back(byte);
        p.lengths.push_back(static_cast<std::uint16_t>(length));
    }

    void line(const FileLine& l)
    {
        const std::string_view word = l.words[0];
        std::uint8_t byte = 0;
        if (word == "muster") {
            // Must come before the push and before open_line changes: it judges the previous
            // pattern and names that pattern's line.
            finish();
            if (l.rest.empty())
                line_error(l.number, "'muster' ohne Namen");
            if (l.rest.size() > max_name)
                line_error(l.number, "Name länger als " + std::to_string(max_name) + " Zeichen");
            FilePattern p;
            p.name = std::string(l.rest);
            patterns.push_back(std::move(p));
            key_lines.push_back(0);
            open_line = l.number;
        } else if (word == "taste") {
            key(l);
        } else if (word == "intro" || word == "dunkel") {
            FilePattern& p = current(l);
            no_more_words(l, 1);
            (word == "intro" ? p.in_intro : p.ends_dark) = true;
        } else if (parse_lamps(word, byte)) {
            step(l, byte);
        } else {
            line_error(l.number, "unbekanntes Wort '" + std::string(word) +
                                     "' (erwartet: muster, taste, intro, dunkel oder Lampen wie 10000001)");
        }
    }
};

}  // namespace

std::vector<FilePattern> read_pattern_file(std::string_view text, const KeyCheck& check)
{
    Reader r{check, {}, {}, 0};
    for (const FileLine& l : file_lines(text))
        r.line(l);
    r.finish();
    if (r.patterns.empty())
        throw FileError("kein Muster in der Datei");
    // A member of a local is not moved by a plain return, so without std::move the patterns would
    // be copied.
    return std::move(r.patterns);
}

std::vector<FilePattern> load_pattern_file(const std::string& path, const KeyCheck& check)
{
    // Outside the try, since these errors already name the path; inside, it would appear twice.
    // text also has to live as long as the parsing, which works on views into it.
    const std::string text = read_text_file(path, "Musterdatei");
    try {
        return read_pattern_file(text, check);
    } catch (const FileError& e) {
        throw file_error("Musterdatei", path, e);
    }
}

std::string pattern_key_list(const std::vector<FilePattern>& patterns)
{
    std::string text;
    for (const FilePattern& p : patterns) {
        // A key shown as "F1" gets six blanks and "Ü", two bytes but one character, gets seven, so
        // the names line up.
        const std::string key = key_name(p.key);
        // Padded to eight characters, counting UTF-8 sequences as one.
        const auto shown = static_cast<std::size_t>(std::count_if(
            key.begin(), key.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
        text += "  " + key + std::string(shown < 8 ? 8 - shown : 0, ' ') + p.name + (p.in_intro ? " (im Intro)" : "") +
                "\n";
    }
    return text;
}

}  // namespace lampcore
