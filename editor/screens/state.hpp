#pragma once

// The state that the screens hand each other, in one part for each screen that owns it: the
// caller sets a part before a call and reads it after. One Editor holds everything a run of
// the editor shares; a test builds a fresh one.
//
// The short names are the inherited ones. Two of them are kept for one meaning only: the unit
// form's focused field (inherited as fd) is FormState::field, since fd means a descriptor
// everywhere else in this code, and the map's digit switch (inherited as a second y1) is
// MapState::digits, so that y1 is only ever a chooser's top entry.

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.hpp"
#include "console/keyin.hpp"
#include "mapview/map.hpp"
#include "model/history.hpp"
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

// The civ selection screen's own state.
struct CivScreenState {
    int posh = 0;  // civ list row, saved while inside a civ
    int st = 0;    // 0 until the civ list has drawn a row; while 0 it clears its window first
};

// The open civ and the unit list over its live units.
struct UnitListState {
    int ctv = 0;      // current civ number
    int x5 = 0;       // first slot of its block
    UnitList warr{};  // civ-relative numbers of its live units, from 1
    int ctw = 0;      // how many there are
    int x1 = 0;       // top entry of the unit list
};

// The unit form's fields, in their focus order.
enum class FormField { type = 1, home, x, y, done };

// The unit form's state: the unit it edits and the focused field.
struct FormState {
    int x4 = 0;  // slot being edited
    FormField field = FormField::type;
    // The slots of the forms open now, the outermost first: no undo or redo may empty one.
    std::vector<int> open;
};

// The two choosers' state.
struct ChooserState {
    // Entries of the home city chooser: [1] is "none", then up to 128 cities, so index 129
    // must exist.
    std::array<int, kCityRecords + 2> carr{};
    int cta = 0;   // entries of the home city chooser
    int cit1 = 0;  // 1 when the home city chooser offers every city
    int ctn = 0;   // entries of the unit type chooser
    int y1 = 0;    // top entry of a chooser
    int pos2 = 0;  // the unit list's row, saved by a chooser
};

struct EditorState : ConsoleState {
    CivScreenState civs;
    UnitListState list;
    FormState form;
    ChooserState chooser;
    MapState map;  // the map view's own state
    // The civ selection screen's lines, set by the program around a save: a message shown
    // until the next key is read there, and a notice shown for as long as it is set.
    ScreenNote message;
    ScreenNote notice;
    // The changes to the tables, for undo and redo, and the line that says what the last
    // change or step did, shown until the next key is read.
    History history;
    std::string note;
};

struct Editor {
    Tables& t;
    Console& con;
    EditorState s{};
};

}  // namespace tessaly
