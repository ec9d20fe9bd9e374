/*
 * Connects the screens to the undo history and shows the one-line note that reports on it. A
 * screen calls begin_unit_change, writes to the tables, then calls finish_change; take_step later
 * moves back or forward through the recorded changes. The note's text stays in the editor state,
 * so a screen that has redrawn its frame can show it again.
 */
#include "screens/changes.hpp"

#include <optional>

#include "console/keys.hpp"
#include "model/units.hpp"
#include "screens/common.hpp"

namespace tessaly {

namespace {

constexpr int kNoteColumn = 8;

// Type names as the notes give them: in capitals, as the screens' other messages.
std::string capitals(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

void blank_note_row(Console& con) {
    // The window stays on this single row afterwards, which is why show_note prints at row 1.
    // Callers must set their own window before drawing elsewhere.
    con.window(1, kNoteRow, 80, kNoteRow);
    con.textcolor(kBlack);
    con.textbackground(kLightGrey);
    con.clrscr();
}

}  // namespace

void set_note(Editor& e, std::string text) {
    e.s.note = std::move(text);
    show_note(e);
}

void show_note(Editor& e) {
    if (e.s.note.empty()) return;
    blank_note_row(e.con);
    e.con.textcolor(kWhite);
    e.con.textbackground(kBlack);
    print_at(e.con, kNoteColumn, 1, e.s.note);
}

void take_note_back(Editor& e) {
    // Without a note, neither the window nor the colours are touched.
    if (e.s.note.empty()) return;
    e.s.note.clear();
    blank_note_row(e.con);
}

void begin_unit_change(Editor& e, ChangeKind kind, int type) {
    begin_change(e.s.history, e.t, {kind, e.s.list.ctv, type});
    // Must follow begin_change and come before the unit's bytes are written, so that the history
    // keeps the old record.
    keep_slot(e.s.history, e.t, e.s.form.x4);
}

void finish_change(Editor& e) {
    const std::optional<ChangeFacts> done = end_change(e.s.history, e.t);
    if (!done) return;
    if (done->kind == ChangeKind::deleted || done->kind == ChangeKind::deleted_group) {
        set_note(e, "DELETED " + std::to_string(done->units) + " " +
                        capitals(type_text(e.t, static_cast<std::uint8_t>(done->type))) +
                        ": F9 UNDOES");
    }
}

bool is_step_key(int key) {
    return key == kF9 || key == kShiftF9;
}

void take_step(Editor& e, int key) {
    const Step step = key == kF9 ? Step::undo : Step::redo;
    const bool undo = step == Step::undo;
    History& h = e.s.history;
    // Fetched before the step, because afterwards this change is no longer the next in line.
    const std::optional<ChangeFacts> next = next_change(h, step);
    if (!next) {
        set_note(e, undo ? "NOTHING TO UNDO" : "NOTHING TO REDO");
        return;
    }
    // The form's unit, and the unit of a form it was copied from, stay while their forms are
    // open: their adding is undone, and their delete redone, only from outside.
    for (const int slot : e.s.form.open) {
        // Checked for every open form before anything is applied, so a refused step leaves the
        // tables as they were.
        if (empties_slot(h, step, slot)) {
            set_note(e, undo ? "NOTHING TO UNDO HERE" : "NOTHING TO REDO HERE");
            return;
        }
    }
    apply_step(h, e.t, step);
    set_note(e, (undo ? "UNDONE: " : "REDONE: ") + change_words(e.t, *next));
}

std::string change_words(const Tables& t, const ChangeFacts& facts) {
    const std::string name = capitals(type_text(t, static_cast<std::uint8_t>(facts.type)));
    switch (facts.kind) {
        case ChangeKind::type:
            return "TYPE CHANGE TO " + name;
        case ChangeKind::home:
            return "HOME CITY OF " + name;
        case ChangeKind::x:
            return "X OF " + name;
        case ChangeKind::y:
            return "Y OF " + name;
        case ChangeKind::deleted:
            return "DELETE OF " + name;
        case ChangeKind::deleted_group:
            return "DELETE OF " + std::to_string(facts.units) + " " + name;
        case ChangeKind::duplicated:
            return "COPY OF " + name;
        case ChangeKind::added:
            return "NEW UNIT";
    }
    return {};
}

}  // namespace tessaly
