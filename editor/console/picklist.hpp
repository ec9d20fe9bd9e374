#pragma once

// The scrolling pick list: a window of 15 rows over n entries, one of them highlighted.
//
// Up and Down move the highlight a row, and scroll the list by one entry at the window's top
// and bottom row. A list that pages (the unit list and the choosers) also takes Home and End
// (the first and the last entry) and PgUp and PgDn (the highlight and the rows shown move by
// a window's rows, as far as the list goes). Every list takes the mouse: a click on a row
// highlights its entry, a click on the highlighted entry is Enter, a click on a key's name
// drawn outside the window is that key (keyin.hpp), and a turn of the wheel is three Ups or
// three Downs.

#include <functional>

#include "console/console.hpp"
#include "console/keyin.hpp"

namespace tessaly {

// Colours of every pick list.
inline constexpr int kListText = 15;
inline constexpr int kListBackground = 1;
inline constexpr int kListHighlight = 4;
inline constexpr int kListRows = 15;

struct ScrollingList {
    int n = 1;  // entries, at least 1
    int left = 1, top = 1, right = 1, bottom = kListRows;
    bool clear_each_pass = false;
    // Home, End, PgUp and PgDn move the highlight; on a list that does not page they are keys
    // like any other.
    bool paging = false;
    std::function<bool(int key)> ends;  // the end keys
    // If set, called with each key read, before `ends`. It may draw outside the window, not on
    // it, and change nothing an entry shows: the list draws again only the rows it changes
    // (every row where standard output is redirected, Console::cout_on_screen).
    std::function<void(int key)> on_key;
    // If set, the entry a key moves the highlight to, given the entry highlighted now; 0 when
    // the key moves nothing.
    std::function<int(int key, int chosen)> find;
    // Writes entry e on the current row: the cursor is at its column 1, the row is already
    // painted in its colours, and the text colour and background are those of the row.
    std::function<void(int e)> draw;
};

// Runs the scrolling list until an end key, which is left in c2. The window, colours and cursor
// it leaves are those of whichever row it drew last. `top` is the list's top entry
// and pos1 its cursor row; both start at 1 for the caller, which sets them.
void run_list(Console& con, ConsoleState& s, int& top, const ScrollingList& list);

}  // namespace tessaly
