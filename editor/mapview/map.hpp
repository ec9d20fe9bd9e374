#pragma once

// The occupancy map: every civ's units and cities on one 80 x 50 screen.

#include <array>

#include "console/console.hpp"
#include "console/keyin.hpp"
#include "model/tables.hpp"

namespace tessaly {

// Colour of each civ on the map, by civ number; entry 0 colours the coordinate digits.
inline constexpr std::array<int, 9> civcol = {6, 4, 15, 2, 1, 14, 3, 13, 8};

// What a square of the grid shows: its mark (' ', '*' or 'X') and its colour.
struct MapSquare {
    char mark = ' ';
    int colour = civcol[0];
};

// The colour of a city whose owner byte names no civ: light grey, which no civ has.
inline constexpr int kNoCivCityColour = 7;

// The square for what stands on it: nothing, '*' a unit or 'X' a city, in its civ's colour.
// A city of no civ is light grey.
constexpr MapSquare map_square(Occupant o) {
    if (o.kind == Occupant::Kind::none) return {};
    const char mark = o.kind == Occupant::Kind::city ? 'X' : '*';
    if (o.civ < 1 || o.civ > kCivCount) return {mark, kNoCivCityColour};
    return {mark, civcol[static_cast<std::size_t>(o.civ)]};
}

// The digit of the coordinate overlay on square (x, y): the column's digit, and on the columns
// 0, 10, 20, ... the row's.
constexpr char overlay_digit(int x, int y) {
    return static_cast<char>('0' + (x % 10 != 0 ? x % 10 : y % 10));
}

// What the map keeps between its draws.
struct MapState {
    int digits = 0;  // 1: the next draw shows the coordinate digits (inherited as y1)
    int ct2 = 0;     // the key that ended the last draw
    // The first map row shown where the terminal has fewer rows than the map. It is kept from
    // draw to draw of one view, so that "G" keeps it.
    int top = 0;
};

// The view's loop: rebuilds the grid once, then draws until a key other than "G".
void map(Tables& t, Console& con, ConsoleState& keys, MapState& m);
// Rebuilds world on the map's scale (rebuild_occupancy): units first, then cities, later
// writes win.
void maplod(Tables& t);
// Draws the grid in the 50-row mode, reads one key, and switches back to 25 rows. On a
// terminal with fewer rows the rows that fit show above a status row, and the scroll keys
// (Up, Down, PgUp, PgDn, Home, End) and the mouse wheel move them before that key. A click is
// a key like any other: it leaves the map, but never counts as F10's last key.
void mapdraw(const Tables& t, Console& con, ConsoleState& keys, MapState& m);

}  // namespace tessaly
