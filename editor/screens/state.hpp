#pragma once

// The state that the screens hand each other: the caller sets it before a call and reads it
// after. One Editor holds everything a run of the editor shares; a test builds a fresh one.

#include <array>

#include "console/console.hpp"
#include "console/picklist.hpp"
#include "model/tables.hpp"

namespace tessaly {

struct EditorState : ConsoleState {
    int ctv = 0;                               // current civ number
    int x5 = 0;                                // first slot of its block
    std::array<int, kSlotsPerCiv + 1> warr{};  // civ-relative numbers of its live units, from 1
    int ctw = 0;                               // how many there are
    int x1 = 0;                                // top entry of the unit list
    int posh = 0;                              // civ list row, saved while inside a civ
    int x4 = 0;                                // slot being edited
    int fd = 0;                                // focused field of the unit form
    // Entries of the home city chooser: [1] is "none", then up to 128 cities, so index 129
    // must exist.
    std::array<int, kCityRecords + 2> carr{};
    int cta = 0;   // entries of the home city chooser
    int cit1 = 0;  // 1 when the home city chooser offers every city
    int ctn = 0;   // entries of the unit type chooser
    int y1 = 0;    // top entry of a chooser; the map's digit switch
    int pos2 = 0;  // the unit list's row, saved by a chooser
    long ct2 = 0;  // the key that ended the last map draw
};

struct Editor {
    Tables& t;
    Console& con;
    EditorState s{};
};

}  // namespace tessaly
