#pragma once

// A saved game's armies as text, for the shell: every live unit as a line or as JSON, the
// occupancy map as 50 lines of 80 characters, and what an edit changed. Names are the saved
// game's bytes as the screens show them: each byte its CP437 glyph, in UTF-8, so that no byte
// of a name reaches a terminal as a control code.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/escapes.hpp"
#include "model/tables.hpp"

namespace tessaly {

// A name's bytes as the screens show them, in UTF-8.
std::string shown_text(std::string_view bytes);

// One live unit, as --list shows it.
struct UnitLine {
    int civ = 0;              // 1..8
    int slot = 0;             // 1..128 within the civ's block
    int type = 0;             // the type byte
    std::optional<int> home;  // the city record 0..127, none for a byte above 127
    int x = 0, y = 0;
    std::string civ_name, type_name, home_name;  // shown_text; home_name "none" for no home
    friend bool operator==(const UnitLine&, const UnitLine&) = default;
};

// The unit in slot 1..1024, whether or not it is live.
UnitLine unit_line(const Tables& t, int slot);
// Every live unit, civ by civ, in slot order.
std::vector<UnitLine> live_unit_lines(const Tables& t);

// A header line and one line a unit, in columns aligned over all of them.
std::string list_text(const std::vector<UnitLine>& units);
// One JSON array of objects, one a unit.
std::string list_json(const std::vector<UnitLine>& units);

// The grid `world` as 50 lines of 80 characters, the map's marks (a blank for nothing); the
// bottom-right square shows its mark too, although the screen never draws it. With `digits`,
// the coordinate digits on empty squares; with `colour`, each mark and digit in its colour
// (SGR sequences in the colour form given, as the screens use on this terminal).
std::string map_text(const Tables& t, bool digits, bool colour,
                     ColourForm form = ColourForm::ansi);

// What a save of `after` would write differently from `before`, the file as loaded, unit by
// unit: the --list lines of each unit added, changed or removed, each before ("-") and after
// ("+"), a header above them and a last line with the count. Units are matched by slot, so
// that closing up a block is no change; a live unit that the save drops (all its bytes 0 but
// the type) is removed.
std::string changes_text(const Tables& before, const Tables& after);

// How many units changes_text names, and in how many civs.
struct UnitChanges {
    int units = 0;
    int civs = 0;
};
UnitChanges unit_changes(const Tables& before, const Tables& after);
// changes_text's last line without its line end: "3 units changed in 2 civs".
std::string unit_changes_text(const UnitChanges& changes);

}  // namespace tessaly
