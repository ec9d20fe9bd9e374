#pragma once

// Drawing helpers that several screens share: their colours, text at a position, numbers
// through standard output, and the choosers' pick list.

#include <functional>
#include <string_view>

#include "screens/state.hpp"

namespace tessaly {

// Colours of the editor's screens.
inline constexpr int kBlack = 0;
inline constexpr int kCyan = 3;
inline constexpr int kLightGrey = 7;
inline constexpr int kWhite = 15;

// Writes n in decimal through standard output.
void put_number(Console& con, int n);

// Writes text at (column, row) of the current window: through the console, or through
// standard output.
void print_at(Console& con, int column, int row, std::string_view text);
void cout_at(Console& con, int column, int row, std::string_view text);

// The two choosers' pick list: n entries in the window (25, 4) to (right, 18), ending on
// Enter or F10, which takes the entry as Enter does (read through keyin, it also ends the
// edit once the form closes), and paging with Home, End, PgUp and PgDn. `find`, if set,
// moves the highlight on other keys (ScrollingList::find). Saves the caller's pos1 in pos2,
// opens on the first entry and returns the entry taken.
int run_chooser(Editor& e, int n, int right, bool clear_each_pass,
                const std::function<void(int entry)>& draw,
                const std::function<int(int key, int chosen)>& find = {});

// Clears the chooser's window to light grey and gives the caller its pos1 back.
void close_chooser(Editor& e, int right);

}  // namespace tessaly
