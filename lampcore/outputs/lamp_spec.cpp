// SPDX-License-Identifier: MIT
// Parsing --lamps against the table of kinds, and opening what it names.
#include "outputs/lamp_spec.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace lampcore {

namespace {

// The characters of a UTF-8 text, for lining up the help.
std::size_t width(std::string_view text)
{
    // Counts the bytes that are not UTF-8 continuation bytes (binary 10xxxxxx). "parport[:GERÄT]"
    // has 16 bytes but 15 characters, and padding by bytes would shift its column.
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// What a file is, whatever path leads to it: its device and inode when it
// exists, else the path with links and dots resolved.  Empty for the null
// device, which any number of outputs may write.
std::string file_identity(const std::string& path)
{
    struct stat st {};
    // stat follows symbolic links, and hard links share an inode, so every such path to an
    // existing file gives the same identity.
    if (stat(path.c_str(), &st) == 0) {
        // Device 1:3 is the null device on Linux. Comparing the number and not the path also
        // catches links to it.
        if (S_ISCHR(st.st_mode) && st.st_rdev == makedev(1, 3))
            return "";
        return "inode " + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
    }
    std::error_code error;
    // A file that is yet to be created has no inode. Making the path absolute first lets "run.vcd"
    // and its full path compare equal, and the weak form accepts a last part that does not exist.
    const auto resolved = std::filesystem::weakly_canonical(std::filesystem::absolute(path, error), error);
    return "path " + (error ? path : resolved.string());
}

}  // namespace

void check_distinct_files(const std::vector<LampSpec>& specs)
{
    // Holds pointers into specs, which outlives this call, so that the message can name both
    // outputs.
    std::vector<std::pair<std::string, const LampSpec*>> seen;
    for (const LampSpec& spec : specs) {
        // For other kinds the argument is no file to be written, so two outputs on one parallel
        // port are not compared here.
        if (!spec.kind || !spec.kind->writes_file)
            continue;
        const std::string identity = file_identity(spec.argument);
        if (identity.empty())
            continue;
        for (const auto& [other_identity, other] : seen)
            if (other_identity == identity)
                throw std::invalid_argument("--lamps " + std::string(other->kind->name) + ":" + other->argument +
                                            " und --lamps " + std::string(spec.kind->name) + ":" + spec.argument +
                                            " schreiben in dieselbe Datei; jede Ausgabe braucht ihre eigene");
        seen.emplace_back(identity, &spec);
    }
}

void check_not_an_input(const std::vector<LampSpec>& specs, std::string_view option, const std::string& path)
{
    // Taken once before the loop. An empty identity means the null device, which has no content to
    // overwrite.
    const std::string identity = file_identity(path);
    if (identity.empty())
        return;
    for (const LampSpec& spec : specs)
        if (spec.kind && spec.kind->writes_file && file_identity(spec.argument) == identity)
            throw std::invalid_argument("--lamps " + std::string(spec.kind->name) + ":" + spec.argument +
                                        " würde die Datei von " + std::string(option) + " " + path +
                                        " überschreiben; die Ausgabe braucht eine eigene Datei");
}

std::string lamp_kind_list(std::span<const LampKind> kinds)
{
    std::string list;
    for (const LampKind& kind : kinds)
        list += (list.empty() ? "" : ", ") + std::string(kind.syntax);
    return list;
}

std::string lamp_kind_help(std::span<const LampKind> kinds)
{
    // Syntax starts after 31 blanks and help text 15 characters further on, in column 46 counted
    // from 0. The test of the help looks for the same 31 blanks.
    const std::string indent(31, ' ');
    constexpr std::size_t syntax_width = 15;
    const std::string help_indent = indent + std::string(syntax_width, ' ');
    std::string text;
    for (const LampKind& kind : kinds) {
        text += indent + std::string(kind.syntax);
        std::string help{kind.help};
        // The machine comes before the package: where the hardware lacks the feature, advice to
        // install something would not help.
        if (!kind.open && !kind.machines.empty())
            help += "\nnicht auf dieser Maschine (nur " + std::string(kind.machines) + ")";
        else if (!kind.open)
            help += kind.package.empty()
                        ? "\nin diesem Programm nicht eingebaut"
                        : "\nnicht eingebaut: zum Bauen " + std::string(kind.package) + " installieren";
        bool first = true;
        // The bound is <= so that even an empty help text yields one line and ends the line of its
        // syntax. For "a\nb" (size 3) start runs 0, 2, 4, and 4 ends the loop.
        for (std::size_t start = 0; start <= help.size();) {
            const std::size_t end = std::min(help.find('\n', start), help.size());
            const std::string line = help.substr(start, end - start);
            // "panel" is 5 wide and gets 10 blanks before its help. A syntax of 15 or more leaves
            // no gap, so its help begins on the next line.
            if (first && width(kind.syntax) < syntax_width)
                text += std::string(syntax_width - width(kind.syntax), ' ') + line + "\n";
            else
                text += (first ? "\n" : "") + help_indent + line + "\n";
            first = false;
            start = end + 1;
        }
    }
    return text;
}

LampSpec parse_lamp_spec(const std::string& text, std::span<const LampKind> kinds)
{
    // Only the first colon splits, so "vcd:dir/a:b.vcd" keeps "a:b.vcd" whole. Without a colon,
    // find gives npos and substr takes the entire text as the name.
    const auto colon = text.find(':');
    const std::string name = text.substr(0, colon);
    // Kept apart from the argument because "parport" and "parport:" both leave it empty, yet only
    // the first asks for the default.
    const bool has_argument = colon != std::string::npos;
    LampSpec spec;
    spec.kind = find_lamp_kind(kinds, name);
    if (!spec.kind)
        throw std::invalid_argument("unbekannte Lampenausgabe '" + text + "' (" + lamp_kind_list(kinds) + ")");
    if (has_argument)
        spec.argument = text.substr(colon + 1);
    const LampKind& kind = *spec.kind;
    // Both tests for a missing opener come before any look at the value, so the user is not made
    // to correct a value for an output this program cannot open.
    if (!kind.open && !kind.machines.empty())
        throw std::invalid_argument("--lamps " + name + ": nicht auf dieser Maschine: " + std::string(kind.library) +
                                    " gibt es nur auf " + std::string(kind.machines) +
                                    "; Lampen an einem Parallelport über parport[:GERÄT], an GPIO-Leitungen über "
                                    "gpio:CHIP:LEITUNGEN");
    if (!kind.open)
        throw std::invalid_argument("--lamps " + name + ": dieses Programm wurde ohne " + std::string(kind.library) +
                                    " gebaut" +
                                    (kind.package.empty() ? std::string()
                                                          : " (zum Bauen mit " + std::string(kind.library) + " " +
                                                                std::string(kind.package) + " installieren)"));
    switch (kind.argument) {
    case LampArgument::none:
        if (has_argument)
            throw std::invalid_argument("--lamps " + name + " nimmt keinen Wert");
        break;
    case LampArgument::required:
        // Catches "vcd" and "vcd:" alike.
        if (spec.argument.empty())
            throw std::invalid_argument("--lamps " + name + " braucht " + std::string(kind.wants) + ": " +
                                        std::string(kind.syntax));
        break;
    case LampArgument::optional: break;
    }
    // Runs only after a colon: plain "ola" keeps its defaults, while "ola:" hands the checker an
    // empty text to refuse.
    if (has_argument && kind.check)
        kind.check(spec.argument);
    return spec;
}

LampSpec default_lamp_spec(bool stdout_is_terminal) { return parse_lamp_spec(stdout_is_terminal ? "panel" : "none"); }

std::unique_ptr<LampOutput> open_lamp_output(const LampSpec& spec, const LampContext& context)
{
    // A logic_error, because parse_lamp_spec never returns such a spec; a LampSpec built by hand
    // can still have no kind.
    if (!spec.kind || !spec.kind->open)
        throw std::logic_error("--lamps: keine Ausgabe zum Öffnen");
    return spec.kind->open(spec.argument, context);
}

}  // namespace lampcore
