// SPDX-License-Identifier: MIT
// Reading the terminal's capabilities from the terminfo database.
#include "terminal/terminfo.h"

#include <cstdint>
#include <cstdlib>
#include <unistd.h>

#include "machine/scan_codes.h"

// Last: it defines macros with short common names (lines, columns).
#include <term.h>

namespace lampcore {

namespace {

// The key strings of terminfo and the scan codes of the PC keys they name.
struct KeyCapability {
    const char* name;
    std::uint8_t scan;
};

// clang-format off
constexpr KeyCapability key_capabilities[] = {
    {"kcuu1", scan::up},     {"kcud1", scan::down},   {"kcub1", scan::left},   {"kcuf1", scan::right},
    {"khome", scan::home},   {"kend", scan::end},     {"kich1", scan::insert}, {"kdch1", scan::del},
    {"kpp", scan::page_up},  {"knp", scan::page_down}, {"kcbt", scan::shift_tab},
    {"kf1", scan::f1},       {"kf2", scan::f2},       {"kf3", scan::f3},       {"kf4", scan::f4},
    {"kf5", scan::f5},       {"kf6", scan::f6},       {"kf7", scan::f7},       {"kf8", scan::f8},
    {"kf9", scan::f9},       {"kf10", scan::f10},     {"kf11", scan::f11},     {"kf12", scan::f12},
};
// clang-format on

// The string capabilities and where they go.
struct StringCapability {
    const char* name;
    std::string TerminalCaps::*member;
};

constexpr StringCapability string_capabilities[] = {
    {"cup", &TerminalCaps::move_cursor},   {"home", &TerminalCaps::home},
    {"ed", &TerminalCaps::clear_to_end},   {"clear", &TerminalCaps::clear_all},
    {"el", &TerminalCaps::clear_line_end}, {"sgr0", &TerminalCaps::attributes_off},
    {"bold", &TerminalCaps::bold},         {"setaf", &TerminalCaps::foreground},
    {"setab", &TerminalCaps::background},  {"civis", &TerminalCaps::hide_cursor},
    {"cnorm", &TerminalCaps::show_cursor}, {"rmam", &TerminalCaps::margins_off},
    {"smam", &TerminalCaps::margins_on},   {"bel", &TerminalCaps::beep},
};

// The xterm title, for terminals with the XT flag.
constexpr const char* xterm_title_start = "\x1b]2;";
constexpr const char* xterm_title_end = "\a";

// tigetstr gives null for a capability the terminal lacks and (char*)-1 for a name that is not a
// string capability; both become the empty string by which TerminalCaps marks a missing one. The
// text is copied because the library owns the original and frees it with the entry.
std::string text_of(const char* name)
{
    const char* s = tigetstr(name);
    if (s == nullptr || s == reinterpret_cast<const char*>(-1))
        return {};
    return s;
}

// tigetflag is 0 for an absent flag and -1 for a name that is not a flag, so both read as false.
bool flag_of(const char* name) { return tigetflag(name) > 0; }

}  // namespace

std::optional<TerminalCaps> read_terminfo(const char* term, std::string& why)
{
    if (term == nullptr)
        term = std::getenv("TERM");
    if (term == nullptr || *term == '\0') {
        why = "TERM ist nicht gesetzt";
        return std::nullopt;
    }
    // Frees the entry of an earlier call, which would otherwise leak. Capabilities already handed
    // out stay valid, since they hold copies.
    if (cur_term != nullptr)
        del_curterm(cur_term);
    int status = 0;
    // With a status pointer setupterm returns an error; without one it would print a message and
    // end the program. A negative status means that no database was found.
    if (setupterm(term, STDOUT_FILENO, &status) != 0) {
        why = status < 0
                  ? "die terminfo-Datenbank fehlt"
                  : "der Terminaltyp \u201E" + std::string(term) + "\u201C steht nicht in der terminfo-Datenbank";
        return std::nullopt;
    }
    TerminalCaps caps;
    caps.term = term;
    // Each row names a member through a pointer to member, so the text of cup lands in
    // move_cursor. A new string capability needs just a member and a row.
    for (const StringCapability& c : string_capabilities)
        caps.*c.member = text_of(c.name);
    // An absent number comes back negative and is stored as 0 colours.
    caps.colours = tigetnum("colors") > 0 ? tigetnum("colors") : 0;
    caps.wraps_at_margin = flag_of("am");
    caps.wrap_pending = flag_of("xenl");
    // The terminal's own title strings win. A terminal with hs but no tsl still gets the xterm
    // title if it has XT.
    if (flag_of("hs") && !text_of("tsl").empty()) {
        caps.title_start = text_of("tsl");
        caps.title_end = text_of("fsl");
    } else if (flag_of("XT")) {
        caps.title_start = xterm_title_start;
        caps.title_end = xterm_title_end;
        caps.title_stack = true;
    }
    for (const KeyCapability& k : key_capabilities) {
        std::string bytes = text_of(k.name);
        // Keeps only sequences of two or more bytes that start with Esc: "\x1b[A" stays, while a
        // single 0x7f or a lone Esc is dropped.
        if (bytes.size() > 1 && bytes[0] == '\x1b')
            caps.keys.push_back(TerminalKey{std::move(bytes), KeyText{'\0', static_cast<char>(k.scan)}});
    }
    return caps;
}

void append_terminfo_pattern(std::string& out, const std::string& pattern, int a, int b)
{
    if (pattern.empty())
        return;
    // tiparm returns null when it cannot fill in the pattern, and then nothing is appended. A
    // pattern with one parameter, such as setaf, ignores b. In a cup pattern with %i, a = 4 and b
    // = 9 come out as row 5, column 10.
    if (const char* s = tiparm(pattern.c_str(), a, b))
        out += s;
}

}  // namespace lampcore
