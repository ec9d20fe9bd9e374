#pragma once

// The state that the screens hand each other: the caller sets it before a call and reads it
// after. One Editor holds everything a run of the editor shares; a test builds a fresh one.
//
// The names are the design's. Two of them are kept for one meaning only: the unit form's
// focused field (the design's fd) is `field`, since fd means a descriptor everywhere else in
// this code, and the map's digit switch (the design's second y1) is MapState::digits, so that
// y1 is only ever a chooser's top entry.

#include <array>
#include <string>
#include <string_view>

#include "console/console.hpp"
#include "console/keyin.hpp"
#include "mapview/map.hpp"
#include "model/tables.hpp"
#include "model/units.hpp"

namespace tessaly {

// A line the civ selection screen shows on a row of its own, and its colours.
struct ScreenNote {
    std::string text;  // empty: nothing shown
    int text_colour = 15;
    int background = 0;
};

// What F2 on the civ screen and F5 in the unit form show when a new unit has nowhere to go.
// It would take the last gap between the civ's units, or else the slot after its last one:
// here the units run without a gap to slot 128, so free slots before the first unit, however
// many, are not taken.
inline constexpr std::string_view kNoFreeSlotText = "** NO FREE SLOT AFTER THE CIV'S LAST UNIT **";

struct EditorState : ConsoleState {
    int ctv = 0;      // current civ number
    int x5 = 0;       // first slot of its block
    UnitList warr{};  // civ-relative numbers of its live units, from 1
    int ctw = 0;      // how many there are
    int x1 = 0;       // top entry of the unit list
    int posh = 0;     // civ list row, saved while inside a civ
    int x4 = 0;       // slot being edited
    int field = 0;    // focused field of the unit form, 1..5 (the design's fd)
    // Entries of the home city chooser: [1] is "none", then up to 128 cities, so index 129
    // must exist.
    std::array<int, kCityRecords + 2> carr{};
    int cta = 0;   // entries of the home city chooser
    int cit1 = 0;  // 1 when the home city chooser offers every city
    int ctn = 0;   // entries of the unit type chooser
    int y1 = 0;    // top entry of a chooser
    int pos2 = 0;  // the unit list's row, saved by a chooser
    int st = 0;    // 0 until the civ list has drawn a row; while 0 it clears its window first
    // The civ selection screen's own lines: a message shown until the next key is read there,
    // and a notice shown for as long as it is set.
    ScreenNote message;
    ScreenNote notice;
    MapState map;  // the map view's own state
};

struct Editor {
    Tables& t;
    Console& con;
    EditorState s{};
};

}  // namespace tessaly
