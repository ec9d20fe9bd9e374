#pragma once

// The occupancy map: every civ's units and cities on one 80 x 50 screen.

#include <array>

#include "screens/state.hpp"

namespace tessaly {

// Colour of each civ on the map, by civ number; entry 0 colours the coordinate digits.
inline constexpr std::array<int, 9> civcol = {6, 4, 15, 2, 1, 14, 3, 13, 8};

// The view's loop: rebuilds the grid once, then draws until a key other than "G".
void map(Editor& e);
// Rebuilds world from the units and cities: units first, then cities, later writes win.
void maplod(Editor& e);
// Draws the grid in the 50-row mode, reads one key, and switches back to 25 rows.
void mapdraw(Editor& e);

}  // namespace tessaly
