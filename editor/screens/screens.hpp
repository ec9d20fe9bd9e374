#pragma once

// The editor's screens. Each is a modal loop over the shared Editor state.

#include "screens/state.hpp"

namespace tessaly {

// The civ selection screen: disp draws its frame (and the screen's notice and message), win1
// runs the civ list and one action.
void disp(Editor& e);
void win1(Editor& e);
// The fixed list of the eight civs in (12, 6)-(24, 13): never scrolls, keeps pos1. Ends on
// Enter, F10, F2 or F6, left in c2; the message goes at the first key.
void run_civ_list(Editor& e);

// The edit: disp and win1 again and again until the last key read through keyin is F10.
void run_edit(Editor& e);

// The unit list of civ pos1.
void united(Editor& e);
// The unit editor form on the unit the unit list (or unadd) points at.
void editweop(Editor& e);
// The unit type chooser and the home city chooser of the form.
void chgwep(Editor& e);
void chgcit(Editor& e);
// Adds a unit (F2) or a copy of blktab (F5) to civ pos1 and opens the form on it.
void unadd(Editor& e);

}  // namespace tessaly
