// SPDX-License-Identifier: MIT
// Reading a lamp trace.
#include "trace_reader.h"

#include <fstream>
#include <iterator>
#include <sstream>

namespace funkelwerk_test {

// "12.5 3000 129" gives counts_text "12.5", counts 12.5, ns 3000 and byte 129.
std::optional<TraceWrite> parse_trace_line(std::string_view line)
{
    if (line.empty() || line[0] == '#')
        return std::nullopt;
    std::istringstream fields{std::string(line)};
    TraceWrite w;
    long long ns = 0;
    if (!(fields >> w.counts_text >> ns >> w.byte))
        return std::nullopt;
    // The column is taken as a word first, so its digits survive as written, and converted
    // separately.
    std::istringstream counts(w.counts_text);
    if (!(counts >> w.counts))
        return std::nullopt;
    // A fourth field rejects the line; blanks at its end do not.
    std::string rest;
    if (fields >> rest)
        return std::nullopt;
    w.ns = ns;
    return w;
}

std::vector<TraceWrite> parse_trace(std::string_view text, std::vector<std::string>* unreadable)
{
    std::vector<TraceWrite> writes;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        // Without a newline, end is npos and the line is all that remains, so an unfinished last
        // line is parsed too.
        const std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        // An empty result also stands for comments and empty lines, so these are sorted out again
        // before a line counts as unreadable.
        if (std::optional<TraceWrite> w = parse_trace_line(line))
            writes.push_back(std::move(*w));
        else if (unreadable && !line.empty() && line[0] != '#')
            unreadable->emplace_back(line);
    }
    return writes;
}

std::vector<TraceWrite> read_trace(const std::string& path)
{
    // A file that does not open yields an empty text and so no writes.
    std::ifstream in(path, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return parse_trace(text);
}

std::vector<int> trace_bytes(const std::string& path)
{
    std::vector<int> bytes;
    for (const TraceWrite& w : read_trace(path))
        bytes.push_back(w.byte);
    return bytes;
}

}  // namespace funkelwerk_test
