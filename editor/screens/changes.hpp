#pragma once

// The screens' side of the history (model/history.hpp): each action that changes the tables
// is one change, begun before it writes and ended after; F9 undoes the last change and
// Shift-F9 redoes it, on the civ screen, the unit list and the form. A note on a row that the
// screens leave empty says what a delete or a step did, until the next key.

#include <string>

#include "screens/state.hpp"

namespace tessaly {

// The note's row: blank on every 25-row screen, and shown on a terminal of 24 rows.
inline constexpr int kNoteRow = 24;

// Sets the note and shows it.
void set_note(Editor& e, std::string text);
// Shows the note, if there is one: for a screen that has just drawn its frame.
void show_note(Editor& e);
// The note goes once a key has been read: its row goes back to the screens' light grey.
void take_note_back(Editor& e);

// A change of the unit in the form's slot: begun with its record and the civ's counters.
void begin_unit_change(Editor& e, ChangeKind kind, int type);
// Ends the change begun; a delete says what it deleted.
void finish_change(Editor& e);

// F9 and Shift-F9.
bool is_step_key(int key);
// Undoes (F9) or redoes (Shift-F9) the change next in line and says so, unless that would
// empty the unit of an open form: then it says there is nothing to undo or redo here.
void take_step(Editor& e, int key);

// What the note calls a change: "DELETE OF 3 BOWMEN".
std::string change_words(const Tables& t, const ChangeFacts& facts);

}  // namespace tessaly
