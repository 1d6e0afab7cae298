// SPDX-License-Identifier: MIT
// Finding the eight labelled lamps among the cells of a terminal.
#include "panel_reading.h"

#include <algorithm>
#include <string>

namespace lampcore {

namespace {

// Recognises the lamp panel by its look alone, without knowing where it was drawn. read_panel
// scans the screen for digits, Reader tries to find a block of lit or dark glyphs beside or below
// each, and the eight lamps found are then merged into one byte, their colours and the set of
// cells they cover. Cells outside the screen or refused by the filter read as empty text, so the
// searches stop there without bounds checks of their own.
enum class Glyph { none, lit, dark };

Glyph glyph_of(const std::string& text)
{
    if (text == "\u2588" || text == "#")
        return Glyph::lit;
    if (text == "\u2591" || text == ".")
        return Glyph::dark;
    return Glyph::none;
}

// The cells of one block, all with the same glyph. colour is that of the cell read last;
// one_colour turns false once two neighbours in reading order differ.
struct Lamp {
    Glyph glyph = Glyph::none;
    std::set<std::pair<int, int>> cells;
    int colour = -1;
    bool one_colour = true;
};

// Holds references only, so the terminal and the filter must outlive it.
struct Reader {
    const TerminalEmulator& term;
    const CellFilter& considered;

    bool inside(int row, int col) const
    {
        return row >= 1 && row <= term.rows() && col >= 1 && col <= term.cols() &&
               (!considered || considered(row, col));
    }
    std::string text(int row, int col) const { return inside(row, col) ? term.cell(row, col).text : ""; }
    Glyph glyph(int row, int col) const { return glyph_of(text(row, col)); }
    bool digit(int row, int col) const
    {
        const std::string t = text(row, col);
        return t.size() == 1 && t[0] >= '1' && t[0] <= '8';
    }

    // The lamp starting at row, col: the run of equal glyphs to the right,
    // and the rows below it that repeat the run, up to a row whose cell in
    // label_col holds a digit (the next lamp's label).
    Lamp lamp_at(int row, int col, int label_col) const
    {
        Lamp lamp;
        lamp.glyph = glyph(row, col);
        const std::string g = text(row, col);
        int last = col;
        // The glyph is never empty text, so the run ends at the screen's edge at the latest.
        while (text(row, last + 1) == g)
            ++last;
        for (int r = row;; ++r) {
            // With labels in a column and lamps directly below each other, equal glyphs would
            // otherwise merge several lamps into one. The first row is exempt, as it holds this
            // lamp's own label.
            if (r > row && digit(r, label_col))
                break;
            bool whole = true;
            for (int c = col; c <= last && whole; ++c)
                whole = text(r, c) == g;
            if (!whole)
                break;
            for (int c = col; c <= last; ++c) {
                lamp.cells.emplace(r, c);
                const int colour = term.cell(r, c).pc_colour();
                if (lamp.colour >= 0 && colour != lamp.colour)
                    lamp.one_colour = false;
                lamp.colour = colour;
            }
        }
        return lamp;
    }

    // The lamp that the digit at row, col labels, if any.
    std::optional<Lamp> labelled(int row, int col) const
    {
        std::optional<Lamp> lamp;
        // The places are tried in a fixed order: right beside the digit, after one blank, then
        // below. Below, the glyph must repeat in a second row, so a single row of glyphs under a
        // digit is not taken for its lamp.
        if (glyph(row, col + 1) != Glyph::none)
            lamp = lamp_at(row, col + 1, col);
        else if (text(row, col + 1) == " " && glyph(row, col + 2) != Glyph::none)
            lamp = lamp_at(row, col + 2, col);
        else if (glyph(row + 1, col) != Glyph::none && text(row + 2, col) == text(row + 1, col))
            lamp = lamp_at(row + 1, col, col);
        // Text such as "1. Name" looks like a digit with a dark lamp of one cell; the minimum of
        // two cells drops it.
        if (lamp && lamp->cells.size() < 2)
            return std::nullopt;
        return lamp;
    }
};

}  // namespace

std::optional<PanelReading> read_panel(const TerminalEmulator& term, const CellFilter& considered)
{
    const Reader reader{term, considered};
    std::optional<Lamp> lamps[8];
    std::pair<int, int> labels[8];
    for (int row = 1; row <= term.rows(); ++row)
        for (int col = 1; col <= term.cols(); ++col) {
            if (!reader.digit(row, col))
                continue;
            std::optional<Lamp> lamp = reader.labelled(row, col);
            if (!lamp)
                continue;
            // Digit 1 goes to index 0 and digit 8 to index 7, which is also the lamp's bit in the
            // byte.
            const int i = term.cell(row, col).text[0] - '1';
            if (lamps[i])
                return std::nullopt;  // two lamps with the same number
            lamps[i] = std::move(lamp);
            labels[i] = {row, col};
        }
    PanelReading reading;
    for (int i = 0; i < 8; ++i) {
        // A panel with even one lamp missing gives no reading rather than a partial one.
        if (!lamps[i])
            return std::nullopt;
        const Lamp& lamp = *lamps[i];
        // Lamps 1 and 8 lit give 1 + 128 = 129.
        if (lamp.glyph == Glyph::lit)
            reading.byte = static_cast<std::uint8_t>(reading.byte | (1 << i));
        // Lit and dark lamps are compared separately, each with the previous lamp of its own kind;
        // -1 means none has been seen yet.
        int& colour = lamp.glyph == Glyph::lit ? reading.lit_colour : reading.dark_colour;
        if (!lamp.one_colour || (colour >= 0 && colour != lamp.colour))
            reading.one_colour_each = false;
        colour = lamp.colour;
        const int size = static_cast<int>(lamp.cells.size());
        reading.smallest_lamp = i == 0 ? size : std::min(reading.smallest_lamp, size);
        reading.cells.insert(lamp.cells.begin(), lamp.cells.end());
        reading.cells.insert(labels[i]);
    }
    // The heading only adds to the cells; a panel without it is still a full reading.
    constexpr std::string_view heading = "Lampen";
    for (int row = 1; row <= term.rows(); ++row)
        for (int col = 1; col + 5 <= term.cols(); ++col)
            if (reader.inside(row, col) && term.text(row, col, col + 5) == heading)
                for (int c = col; c < col + 6; ++c)
                    reading.cells.emplace(row, c);
    return reading;
}

}  // namespace lampcore
