// SPDX-License-Identifier: MIT
// The guest's Linux console, read back cell for cell.
#include "linux_console.h"

#include <sstream>

#include "machine/cp437.h"

namespace funkelwerk_test {

namespace {

// Splits at any whitespace, so od's line breaks don't matter. Empty output gives an empty vector,
// and a word that is not hex makes std::stoul throw.
std::vector<unsigned long> hex_words(const std::string& od_output)
{
    std::vector<unsigned long> words;
    std::istringstream in(od_output);
    std::string word;
    while (in >> word)
        words.push_back(std::stoul(word, nullptr, 16));
    return words;
}

// The ANSI number of a VGA colour: VGA has blue in bit 0 and red in bit 2.
int ansi_of_vga(int vga) { return (vga & 0x0A) | ((vga & 1) << 2) | ((vga & 4) >> 2); }

}  // namespace

// The old files go first, so that a pid left by an earlier run can't end the wait loop. exec keeps
// the shell's pid, which is why it can be written before the program runs. The command stands
// inside single quotes and so must not contain any.
std::string start_on_console(GuestVm& vm, const std::string& command)
{
    // The shell becomes a session leader, takes tty1 as its controlling
    // terminal by opening it, and becomes the program.
    const GuestResult r =
        vm.run("rm -f /tmp/console.*; (setsid sh -c 'echo $$ >/tmp/console.pid; exec </dev/tty1 >/dev/tty1 2>&1; "
               "TERM=linux exec default_signals " +
               command +
               "'; echo $? >/tmp/console.rc) >/dev/null 2>&1 & "
               "while [ ! -s /tmp/console.pid ]; do sleep 0.01; done");
    // This is the exit code of the wait loop, as the program runs in the background; how the
    // program ends shows only in /tmp/console.rc.
    return r.exit_code == 0 ? "" : r.output;
}

std::unique_ptr<lampcore::TerminalEmulator> read_console(GuestVm& vm)
{
    // vcsa: rows, columns, cursor column and row, then character and
    // attribute of every cell; vcsu: the cells' characters as UTF-32.
    const std::vector<unsigned long> a = hex_words(vm.run("od -An -v -tx1 /dev/vcsa1").output);
    const std::vector<unsigned long> u = hex_words(vm.run("od -An -v -tx4 /dev/vcsu1").output);
    // Rows and columns can only be taken once the four header bytes are there.
    if (a.size() < 4)
        return nullptr;
    const int rows = static_cast<int>(a[0]), cols = static_cast<int>(a[1]);
    const std::size_t cells = static_cast<std::size_t>(rows * cols);
    // Both reads must fit the size in the header: 25 by 80 needs 4 + 4000 bytes and 2000
    // characters.
    if (a.size() != 4 + 2 * cells || u.size() != cells)
        return nullptr;
    auto term = std::make_unique<lampcore::TerminalEmulator>(rows, cols);
    std::string bytes;
    for (std::size_t i = 0; i < cells; ++i) {
        // The low four bits are the foreground, the next three the background; the top bit is
        // dropped. 0x1E gives foreground 11 and background 4, written as 93 and 44.
        const int attribute = static_cast<int>(a[4 + 2 * i + 1]);
        const int fg = ansi_of_vga(attribute & 0x0F), bg = ansi_of_vga((attribute >> 4) & 0x07);
        // Each cell gets its own position, so no character's width or line wrap can shift the next
        // ones. With 80 columns, cell 81 goes to row 2, column 2.
        bytes += "\x1b[" + std::to_string(i / cols + 1) + ";" + std::to_string(i % cols + 1) + "H\x1b[0;" +
                 std::to_string(fg < 8 ? 30 + fg : 90 + fg - 8) + ";" + std::to_string(40 + bg) + "m";
        lampcore::utf8_append(bytes, static_cast<char32_t>(u[i]));
    }
    // The cursor comes last because writing cells moves it. The header counts from 0 with the
    // column first, the escape sequence from 1 with the row first.
    bytes += "\x1b[0m\x1b[" + std::to_string(a[3] + 1) + ";" + std::to_string(a[2] + 1) + "H";
    term->write(bytes);
    return term;
}

// Nothing here checks that the program has taken the keys; callers poll the screen or the trace.
void type_keys(GuestVm& vm, const std::vector<std::string>& keys)
{
    for (const std::string& key : keys)
        vm.sendkey(key);
}

std::string screen_difference(const lampcore::TerminalEmulator& expected, const lampcore::TerminalEmulator& actual)
{
    for (int row = 1; row <= expected.rows(); ++row)
        for (int col = 1; col <= expected.cols(); ++col) {
            const lampcore::EmulatedCell e = expected.cell(row, col), a = actual.cell(row, col);
            const int e_bg = e.bg < 0 ? 0 : e.bg, a_bg = a.bg < 0 ? 0 : a.bg;
            // A default colour counts as 7 on 0, since read_console gives each cell explicit
            // colours where a program may leave the default.
            const int e_fg = e.pc_colour() < 0 ? 7 : e.pc_colour(), a_fg = a.pc_colour() < 0 ? 7 : a.pc_colour();
            if (e.text != a.text || e_fg != a_fg || e_bg != a_bg)
                return "row " + std::to_string(row) + " column " + std::to_string(col) + ": '" + a.text + "' colour " +
                       std::to_string(a_fg) + " on " + std::to_string(a_bg) + " instead of '" + e.text + "' colour " +
                       std::to_string(e_fg) + " on " + std::to_string(e_bg);
        }
    // Reached only when all cells agree, so a difference in a cell is reported before one of the
    // cursor.
    if (expected.cursor_row() != actual.cursor_row() || expected.cursor_col() != actual.cursor_col())
        return "the cursor at row " + std::to_string(actual.cursor_row()) + " column " +
               std::to_string(actual.cursor_col()) + " instead of row " + std::to_string(expected.cursor_row()) +
               " column " + std::to_string(expected.cursor_col());
    return {};
}

}  // namespace funkelwerk_test
