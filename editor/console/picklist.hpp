#pragma once

// What every screen shares: the key reader, the number entry and the pick lists.

#include <functional>

#include "console/console.hpp"
#include "console/keys.hpp"

namespace tessaly {

// The key and list state that all screens share. c1 is the key last read through keyin, c2
// the key the running screen acts on, pos1 the cursor row of the running list, st set once
// the civ list has drawn, z1 and y8 the number entry's start value and result.
struct ConsoleState {
    int c1 = 0;
    int c2 = 0;
    int pos1 = 1;
    int st = 0;
    int z1 = 0;
    int y8 = 0;
};

// Reads one key (0 and a scan code become scan code x 256) and stores it in c1.
int keyin(Console& con, ConsoleState& s);

// Reads the key code of the next key straight from the console, leaving c1 alone.
int read_key(Console& con);

// Takes a number of up to two digits in the current window, starting from z1; the result is in
// y8. Reads through keyin and returns on Enter.
void numin(Console& con, ConsoleState& s);

// Colours of every pick list.
inline constexpr int kListText = 15;
inline constexpr int kListBackground = 1;
inline constexpr int kListHighlight = 4;
inline constexpr int kListRows = 15;

struct ScrollingList {
    int n = 1;  // entries, at least 1
    int left = 1, top = 1, right = 1, bottom = kListRows;
    bool clear_each_pass = false;
    std::function<bool(int key)> ends;  // the end keys
    // Writes entry e on the current row: the cursor is at its column 1, the row is already
    // painted in its colours, and the text colour and background are those of the row.
    std::function<void(int e)> draw;
};

// Runs the scrolling list until an end key, which is left in c2. `top` is the list's top entry
// and pos1 its cursor row; both start at 1 for the caller, which sets them.
void run_list(Console& con, ConsoleState& s, int& top, const ScrollingList& list);

// The fixed list of the eight civs in (12, 6)-(24, 13): never scrolls, keeps pos1.
// `name(r)` writes civ r's name at the cursor. Ends on Enter, F10, F2 or F6, left in c2.
void run_civ_list(Console& con, ConsoleState& s, const std::function<void(int r)>& name);

}  // namespace tessaly
