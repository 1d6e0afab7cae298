// Reading the text files of the options.
#include "show/file_lines.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

namespace lampcore {

namespace {

constexpr std::size_t max_line = 1000;
constexpr std::size_t max_file = 1 << 20;

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

}  // namespace

void line_error(int line, const std::string& what)
{
    throw FileError("Zeile " + std::to_string(line) + ": " + what);
}

std::vector<FileLine> file_lines(std::string_view text)
{
    std::vector<FileLine> lines;
    int number = 0;
    while (!text.empty()) {
        ++number;
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.size() > max_line)
            line_error(number, "Zeile länger als 1000 Zeichen");
        if (line.find('\0') != std::string_view::npos)
            line_error(number, "Nullbyte in der Zeile");
        FileLine l;
        l.number = number;
        std::size_t i = 0;
        while (i < line.size()) {
            while (i < line.size() && is_blank(line[i]))
                ++i;
            const std::size_t start = i;
            while (i < line.size() && !is_blank(line[i]))
                ++i;
            if (i > start) {
                l.words.push_back(line.substr(start, i - start));
                if (l.words.size() == 1) {
                    std::size_t r = i;
                    while (r < line.size() && is_blank(line[r]))
                        ++r;
                    std::size_t e = line.size();
                    while (e > r && is_blank(line[e - 1]))
                        --e;
                    l.rest = line.substr(r, e - r);
                }
            }
        }
        if (!l.words.empty() && l.words[0][0] != '#')
            lines.push_back(std::move(l));
    }
    return lines;
}

std::string read_text_file(const std::string& path, std::string_view what)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw FileError(std::string(what) + " '" + path + "' lässt sich nicht lesen: " + std::strerror(errno));
    std::string text;
    char buf[4096];
    while (in.read(buf, sizeof buf) || in.gcount() > 0) {
        text.append(buf, static_cast<std::size_t>(in.gcount()));
        if (text.size() > max_file)
            throw FileError(std::string(what) + " '" + path + "' ist größer als 1 MB");
    }
    if (in.bad())
        throw FileError(std::string(what) + " '" + path + "' lässt sich nicht lesen");
    return text;
}

FileError file_error(std::string_view what, const std::string& path, const FileError& e)
{
    return FileError(std::string(what) + " '" + path + "', " + e.what());
}

bool parse_count(std::string_view word, long min, long max, long& value)
{
    if (word.empty() || word.size() > 9)
        return false;
    long v = 0;
    for (char c : word) {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + (c - '0');
    }
    if (v < min || v > max)
        return false;
    value = v;
    return true;
}

}  // namespace lampcore
