#pragma once

// The editor's screens. Each is a modal loop over the shared Editor state; the line after
// each says which parts of it (state.hpp) the screen reads and writes, besides the tables.

#include "screens/state.hpp"

namespace tessaly {

// The civ selection screen: disp draws its frame (and the screen's notice and message), win1
// runs the civ list and one action.
// disp reads message and notice. win1 writes civs.posh, then as the screen it runs does.
void disp(Editor& e);
void win1(Editor& e);
// The fixed list of the eight civs in (12, 6)-(24, 13): never scrolls, keeps pos1. Ends on
// Enter, F10, F2, F6, F9 or Shift-F9, left in c2; the message and the note go at the first
// key.
// Reads and writes pos1, c2, civs.st, message and note.
void run_civ_list(Editor& e);

// The edit: disp and win1 again and again until the last key read through keyin is F10.
// Reads c1.
void run_edit(Editor& e);

// The unit list of civ pos1. F9 and Shift-F9 build it again from the tables, the highlight
// staying on its row where it can; emptied so, it waits for F4 or another step.
// Reads pos1 and civs.posh; writes list, pos1 and c2 (and the form's state, through it).
void united(Editor& e);
// The unit editor form on the unit the unit list (or unadd) points at. F9 and Shift-F9 draw
// its fields again from the tables.
// Reads list and pos1; writes form, c2, z1 and y8.
void editweop(Editor& e);
// The unit type chooser and the home city chooser of the form.
// Read form.x4, list.ctv and (chgcit) c2; write chooser, and pos1 back as it was.
void chgwep(Editor& e);
void chgcit(Editor& e);
// Adds a unit (F2) or a copy of blktab (F5) to civ pos1 and opens the form on it.
// Reads pos1 and c2; writes list, civs.posh and form.x4, then as the form does.
void unadd(Editor& e);

}  // namespace tessaly
