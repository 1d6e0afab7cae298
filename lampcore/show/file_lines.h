// SPDX-License-Identifier: MIT
// What the pattern file and the playlist share: reading the file, its lines
// as words, and the error that names the line.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace lampcore {

// A file that cannot be taken; the message is one German line.
struct FileError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Throws FileError "Zeile N: what".
[[noreturn]] void line_error(int line, const std::string& what);

// One line with words: blanks and tabs separate them.
struct FileLine {
    int number = 0;  // from 1
    std::vector<std::string_view> words;
    std::string_view rest;  // the line behind the first word, trimmed
};

// The lines of text that hold words; empty lines and lines whose first word
// begins with "#" are left out; a UTF-8 byte-order mark at the start is
// skipped.  A NUL byte or a line over 1000 bytes is a FileError.
std::vector<FileLine> file_lines(std::string_view text);

// The whole file; what names it in the message ("Musterdatei").  An empty
// path, a file that cannot be read, anything but a regular file (a
// directory, a FIFO, a device: the message says which) and a file over 1 MB
// are a FileError.
std::string read_text_file(const std::string& path, std::string_view what);

// "What 'path', Zeile N: ..." from an error of file_lines or a parser.
FileError file_error(std::string_view what, const std::string& path, const FileError& e);

}  // namespace lampcore
