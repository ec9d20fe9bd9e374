#pragma once

// The names of keys that the screens draw in their legends, found on the virtual screen, so
// that a click on a legend presses its key without a screen saying where its legends are.
//
// A key's name is F1 to F12 in either case, alone ("f4") or in angle brackets ("<f10>"), and
// after "Shift-", "Ctrl-" or "Alt-" (any case) for that combination. It stands at the start of
// the row or after a blank or "(", and ends the row or is followed by a blank, ":", "," or ")"
// (so "F10.sav" names no key). Its legend is the name and the words after it, each one blank
// from the last, up to two blanks, the next key's name or the end of the row:
// "<f10> DONE   <f2> ADD" holds two legends, "<f3> delete group <f5> dup" two as well.

#include <string_view>
#include <vector>

#include "console/screen.hpp"

namespace tessaly {

// A legend on a row: its key and its first and last column, counted from 1.
struct KeyLegend {
    int key = 0;
    int first = 0;
    int last = 0;
    friend bool operator==(const KeyLegend&, const KeyLegend&) = default;
};

// The legends of a row's text, from left to right.
std::vector<KeyLegend> key_legends(std::string_view row);

// The key of the legend at that cell of the screen, or 0.
int key_name_on_screen(const VirtualScreen& screen, int column, int row);

}  // namespace tessaly
