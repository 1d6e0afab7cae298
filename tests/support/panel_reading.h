// SPDX-License-Identifier: MIT
// Reading the lamp panel off a terminal the way a user reads it, wherever
// it stands: each digit 1 to 8 labels the lamp right of it (after at most
// one blank) or below it (then at least two rows high), and a lamp is a
// block of at least two lit cells ("█" or "#") or dark cells ("░" or ".").
// For tests.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <utility>

#include "terminal_emulator.h"

namespace lampcore {

struct PanelReading {
    std::uint8_t byte = 0;        // bit n: lamp n + 1 is lit
    int smallest_lamp = 0;        // cells of the smallest lamp
    int lit_colour = -1;          // the PC colour of the lit cells, -1 if none is lit
    int dark_colour = -1;         // the PC colour of the dark cells, -1 if none is dark
    bool one_colour_each = true;  // all lit cells share a colour, and all dark ones
    // Every cell read: the digits, the lamps and the heading "Lampen" when it shows.
    std::set<std::pair<int, int>> cells;
};

// Which cells may belong to the panel (row, column from 1).
using CellFilter = std::function<bool(int, int)>;

// The lamps the terminal shows, taking only cells that pass the filter (all
// when it is empty).  nullopt unless every digit 1 to 8 labels exactly one lamp.
std::optional<PanelReading> read_panel(const TerminalEmulator& term, const CellFilter& considered = {});

}  // namespace lampcore
