// SPDX-License-Identifier: MIT
// Draws the picture of the README: the real funkelwerk_a in a pseudo-terminal
// of 80 x 27 (the screen and the lamp panel below it), read back through the
// terminal emulator of the tests and written as SVG to standard output.
//   funkelwerk_screenshot PROGRAM > screenshot.svg
// It answers the interval 600 (one second a step) and "n", starts the fill
// pattern and takes the picture when five lamps are lit.
#include <cstdio>
#include <string>

#include "pty_session.h"

namespace {

using lampcore::PtySession;

// The 16 PC colours (the VGA palette); the terminal's default is light grey
// on black.
constexpr const char* palette[16] = {"#000000", "#0000aa", "#00aa00", "#00aaaa", "#aa0000", "#aa00aa",
                                     "#aa5500", "#aaaaaa", "#555555", "#5555ff", "#55ff55", "#55ffff",
                                     "#ff5555", "#ff55ff", "#ffff55", "#ffffff"};
constexpr int default_colour = 7;
constexpr double cell_width = 9.6;
constexpr double cell_height = 19.0;
constexpr double font_size = 16.0;

std::string escaped(const std::string& utf8)
{
    std::string out;
    for (char c : utf8) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += c;
        }
    }
    return out;
}

int colour_of(const lampcore::EmulatedCell& cell)
{
    const int c = cell.pc_colour();
    return c < 0 ? default_colour : c;
}

// The lamps the panel below the screen shows lit (row 26), -1 while it shows
// no panel there.
int lit_lamps(const PtySession& s)
{
    int lit = 0;
    for (int lamp = 0; lamp < 8; ++lamp) {
        const std::string glyph = s.screen().cell(26, 11 + 6 * lamp).text;
        if (glyph == "\u2588")
            ++lit;
        else if (glyph != "\u2591")
            return -1;
    }
    return lit;
}

// One <text> element per run of cells of one colour; a run is stretched to
// its cells, so that the columns line up in any monospace font.
void write_svg(const lampcore::TerminalEmulator& term)
{
    const int rows = term.rows();
    const int cols = term.cols();
    std::printf("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\" "
                "font-family=\"DejaVu Sans Mono, Consolas, monospace\" font-size=\"%.0f\">\n",
                cols * cell_width + 16, rows * cell_height + 16, font_size);
    std::printf("<rect width=\"100%%\" height=\"100%%\" fill=\"%s\"/>\n", palette[0]);
    for (int row = 1; row <= rows; ++row) {
        int col = 1;
        while (col <= cols) {
            const int colour = colour_of(term.cell(row, col));
            int end = col;
            std::string text;
            while (end <= cols && colour_of(term.cell(row, end)) == colour) {
                text += term.cell(row, end).text;
                ++end;
            }
            // Blanks at the end of a run are left out.
            const std::size_t blanks = text.size() - (text.find_last_not_of(' ') + 1);
            text.erase(text.size() - blanks);
            if (!text.empty())
                std::printf("<text x=\"%.1f\" y=\"%.1f\" fill=\"%s\" textLength=\"%.1f\" "
                            "lengthAdjust=\"spacingAndGlyphs\" xml:space=\"preserve\">%s</text>\n",
                            8 + (col - 1) * cell_width, 8 + row * cell_height - 5, palette[colour],
                            (end - col - static_cast<int>(blanks)) * cell_width, escaped(text).c_str());
            col = end;
        }
    }
    std::printf("</svg>\n");
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s PROGRAM > screenshot.svg\n", argv[0]);
        return 2;
    }
    PtySession s(argv[1], {}, lampcore::window_of(27, 80));
    const bool ready = s.wait_for_text("Abstand") && (s.type("600\r"), s.wait_for_text("Intro")) &&
                       (s.type("n\r"), s.wait_for_text("B = Beenden")) &&
                       (s.type("u"), s.wait_until([&] { return lit_lamps(s) == 5; }));
    if (!ready) {
        std::fprintf(stderr, "%s: the program did not show what was expected:\n%s\n", argv[0], s.screen_dump().c_str());
        return 1;
    }
    write_svg(s.screen());
    return 0;
}
