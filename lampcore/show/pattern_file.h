// SPDX-License-Identifier: MIT
// The pattern file: own light patterns, each bound to a key that the menu
// leaves without a command.  The format is in doc/patterns.md.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "machine/keyboard.h"
#include "patterns/patterns.h"
#include "show/file_lines.h"

namespace lampcore {

// Why a key cannot be bound ("ist ein Befehl des Menüs"); empty when it can.
using KeyCheck = std::function<std::string(const KeyText&)>;

// The most steps of one pattern, and the longest step in intervals.
inline constexpr std::size_t max_pattern_steps = 256;
inline constexpr long max_step_length = 1000;

// Reads the patterns of a file's text; a bad text is a FileError naming the
// line and what is wrong.
std::vector<FilePattern> read_pattern_file(std::string_view text, const KeyCheck& check);

// Reads the file at path; the message of a FileError names the file.
std::vector<FilePattern> load_pattern_file(const std::string& path, const KeyCheck& check);

// The lines that tell the user the keys of the patterns ("  F1  Welle").
std::string pattern_key_list(const std::vector<FilePattern>& patterns);

}  // namespace lampcore
