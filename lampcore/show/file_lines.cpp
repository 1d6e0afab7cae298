// SPDX-License-Identifier: MIT
// Reading the text files of the options.
#include "show/file_lines.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "machine/system_message.h"
#include "machine/unique_fd.h"

namespace lampcore {

namespace {

// Reads an option's text file into memory and cuts its text into numbered lines of words. A caller
// takes the string of read_text_file, hands it to file_lines, and puts the file's name in front of
// a line's error with file_error. The words are views into that string, not copies, so it must
// outlive the lines.
constexpr std::size_t max_line = 1000;
constexpr std::size_t max_file = 1 << 20;

// The carriage return counts as a blank, so files with CRLF line ends give the same words as those
// with LF.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

// What a path names when it is no regular file, for the message.
const char* what_it_is(mode_t mode)
{
    if (S_ISDIR(mode))
        return "ist ein Verzeichnis, keine Datei";
    if (S_ISFIFO(mode))
        return "ist eine FIFO oder Pipe, keine gewöhnliche Datei (den Inhalt erst in eine Datei schreiben)";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "ist ein Gerät, keine gewöhnliche Datei";
    if (S_ISSOCK(mode))
        return "ist ein Socket, keine gewöhnliche Datei";
    return "ist keine gewöhnliche Datei";
}

}  // namespace

void line_error(int line, const std::string& what) { throw FileError("Zeile " + std::to_string(line) + ": " + what); }

std::vector<FileLine> file_lines(std::string_view text)
{
    std::vector<FileLine> lines;
    int number = 0;
    if (text.starts_with(byte_order_mark))
        text.remove_prefix(byte_order_mark.size());
    while (!text.empty()) {
        // Counted before anything is left out, so the number is the one an editor shows, with
        // empty lines and comments included.
        ++number;
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        // Both checks come before the test for "#", so they hold for comment lines too.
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
                    // The rest is cut once, behind the first word, and keeps its inner blanks:
                    // "muster Welle von links" gives four words and the rest "Welle von links".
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
        // Only a first word that begins with "#" makes a comment; further on in a line "#" is an
        // ordinary word, as in "taste #".
        if (!l.words.empty() && l.words[0][0] != '#')
            lines.push_back(std::move(l));
    }
    return lines;
}

std::string read_text_file(const std::string& path, std::string_view what)
{
    const std::string name = std::string(what) + " '" + path + "'";
    if (path.empty())
        throw FileError(std::string(what) + ": der Dateiname ist leer");
    // Not blocking: a FIFO with no writer must not hold up the start.
    // errno taken first: building the message may change it.
    const auto refuse = [&name](int err) { return FileError(system_message(name + " lässt sich nicht lesen", err)); };
    const UniqueFd in(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!in)
        throw refuse(errno);
    struct stat st {};
    // Asks the open descriptor, not the path, so the file that is checked is the one that is read,
    // even if the path is changed meanwhile.
    if (fstat(in.get(), &st) != 0)
        throw refuse(errno);
    if (!S_ISREG(st.st_mode))
        throw FileError(name + " lässt sich nicht lesen: " + what_it_is(st.st_mode));
    std::string text;
    char buf[4096];
    for (;;) {
        const ssize_t n = read(in.get(), buf, sizeof buf);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw refuse(errno);
        }
        text.append(buf, static_cast<std::size_t>(n));
        // Checked as the text grows, not from the size in st, so a file that grows during the
        // reading is stopped too; exactly 1048576 bytes still pass.
        if (text.size() > max_file)
            throw FileError(name + " ist größer als 1 MB");
    }
    return text;
}

FileError file_error(std::string_view what, const std::string& path, const FileError& e)
{
    return FileError(std::string(what) + " '" + path + "', " + e.what());
}

}  // namespace lampcore
