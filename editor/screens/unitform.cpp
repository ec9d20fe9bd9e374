#include <optional>
#include <vector>

#include "console/keys.hpp"
#include "console/picklist.hpp"
#include "screens/changes.hpp"
#include "screens/common.hpp"
#include "screens/screens.hpp"

namespace tessaly {

namespace {

// The field after `f` in the focus order, or before it, wrapping round.
FormField next_field(FormField f) {
    return f == FormField::done ? FormField::type : static_cast<FormField>(static_cast<int>(f) + 1);
}
FormField previous_field(FormField f) {
    return f == FormField::type ? FormField::done : static_cast<FormField>(static_cast<int>(f) - 1);
}

// The X and Y fields' columns.
constexpr int kFieldLeft = 14;
constexpr int kFieldRight = 15;

constexpr int kWarningLeft = 14;
constexpr int kWarningRight = 60;
constexpr int kWarningRow = 18;

// A field's colours: white on black while it has the focus, white on cyan otherwise.
void field_colours(Editor& e, FormField field) {
    e.con.textcolor(kWhite);
    e.con.textbackground(e.s.form.field == field ? kBlack : kCyan);
}

void focused_colours(Editor& e) {
    e.con.textcolor(kWhite);
    e.con.textbackground(kBlack);
}

void warning_row(Editor& e, int background) {
    e.con.window(kWarningLeft, kWarningRow, kWarningRight, kWarningRow);
    e.con.textcolor(kWhite);
    e.con.textbackground(background);
    e.con.clrscr();
}

// Selects the X or Y field's window at `row` in the field's colours, cleared. A stored value
// above 99 (only a file holds one) shows whole, as standard output writes it, its last digit
// in the column after the field: that column is blanked too, so that no digit of it stays
// beside an entry or a new value.
void select_position_field(Editor& e, FormField field, int row) {
    e.con.window(kFieldRight + 1, row, kFieldRight + 1, row);
    e.con.textcolor(kWhite);
    e.con.textbackground(kLightGrey);
    e.con.clrscr();
    field_colours(e, field);
    e.con.window(kFieldLeft, row, kFieldRight, row);
    e.con.clrscr();
}

// Takes a new value for position byte `byte` of the unit in the field window at `row`, when
// the last key was a digit and the field has the focus. Returns whether an entry was made.
bool position_entry(Editor& e, FormField field, int row, int byte, int bound) {
    Console& con = e.con;
    EditorState& s = e.s;
    auto& tab = e.t.units[s.form.x4].tab;
    select_position_field(e, field, row);
    put_number(con, tab[byte]);
    if (s.z1 < 0 || s.z1 > 9 || s.form.field != field) return false;
    select_position_field(e, field, row);
    int v = tab[byte];
    // An entry that leaves the map is refused; the next one starts from 0.
    do {
        if (v > bound) s.z1 = 0;
        con.clrscr();
        v = numin(con, s);
    } while (v > bound);
    begin_unit_change(e, field == FormField::x ? ChangeKind::x : ChangeKind::y, tab[kUnitTypeByte]);
    tab[byte] = static_cast<std::uint8_t>(v);
    finish_change(e);
    con.setcursortype(0);
    return true;
}

// Warns when the unit's square is marked by a unit or a city of another civ, in the grid as
// the load or the map last marked it.
void occupancy_check(Editor& e) {
    warning_row(e, kLightGrey);
    const auto& tab = e.t.units[e.s.form.x4].tab;
    // The coordinate not entered may be an off-map value from the file: nothing stands there.
    const Occupant o = e.t.world.occupant(tab[kUnitXByte], tab[kUnitYByte]);
    if (o.kind != Occupant::Kind::none && o.civ != civ_of_slot(e.s.form.x4)) {
        e.s.form.field = FormField::x;
        warning_row(e, kBlack);
        e.con.cout("** POSITION MAY BE OCCUPIED BY ANOTHER CIV **");
    }
}

void draw_type(Editor& e) {
    e.con.window(14, 6, 27, 6);
    e.con.clrscr();
    e.con.cprintf(type_text(e.t, e.t.units[e.s.form.x4].tab[kUnitTypeByte]));
}

void draw_home(Editor& e) {
    e.con.window(14, 8, 26, 8);
    e.con.clrscr();
    e.con.cprintf(home_city_text(e.t, e.t.units[e.s.form.x4].tab[kUnitHomeByte]));
}

void delete_unit(Editor& e) {
    auto& tab = e.t.units[e.s.form.x4].tab;
    begin_unit_change(e, ChangeKind::deleted, tab[kUnitTypeByte]);
    count_unit(e.t, e.s.list.ctv, tab[kUnitTypeByte], -1);
    tab[kUnitTypeByte] = kEmptyType;
    finish_change(e);
}

void delete_group(Editor& e) {
    const int type = e.t.units[e.s.form.x4].tab[kUnitTypeByte];
    begin_change(e.s.history, e.t, {ChangeKind::deleted_group, e.s.list.ctv, type});
    for (int slot = e.s.list.x5; slot < e.s.list.x5 + kSlotsPerCiv; ++slot) {
        auto& tab = e.t.units[slot].tab;
        if (tab[kUnitTypeByte] != type) continue;
        keep_slot(e.s.history, e.t, slot);
        tab[kUnitTypeByte] = kEmptyType;
        count_unit(e.t, e.s.list.ctv, type, -1);
    }
    finish_change(e);
}

// The form's own unit stays open, for the steps, until the form ends however it ends.
class OpenForm {
  public:
    OpenForm(std::vector<int>& open, int slot) : open_(open) { open_.push_back(slot); }
    ~OpenForm() { open_.pop_back(); }
    OpenForm(const OpenForm&) = delete;
    OpenForm& operator=(const OpenForm&) = delete;

  private:
    std::vector<int>& open_;
};

// The field a click is on, its label included.
std::optional<FormField> field_at(const MouseEvent& m) {
    struct Place {
        FormField field;
        int row, left, right;
    };
    constexpr Place kPlaces[] = {{FormField::type, 6, 8, 27},
                                 {FormField::home, 8, 8, 26},
                                 {FormField::x, 10, 8, kFieldRight},
                                 {FormField::y, 12, 8, kFieldRight},
                                 {FormField::done, 14, 14, 17}};
    for (const Place& p : kPlaces) {
        if (m.row == p.row && m.column >= p.left && m.column <= p.right) return p.field;
    }
    return std::nullopt;
}

// A click on a field focuses it, and on the focused field is Enter; one on a key's name in
// the legend is that key. Like every key of the form's own, none counts for F10.
int clicked_key(Editor& e, int key) {
    const std::optional<MouseEvent> m = mouse_event(key);
    if (!m || m->action != MouseAction::click) return key;
    if (const std::optional<FormField> field = field_at(*m)) {
        if (*field == e.s.form.field) return kEnter;
        e.s.form.field = *field;
        return kNoKey;
    }
    return press_named_key(e.con, e.s, key, false);
}

// F5: a copy of the unit, opened in a form of its own. With no free slot in the civ's block
// nothing is added and this form goes on with its own unit.
void duplicate(Editor& e) {
    EditorState& s = e.s;
    if (new_unit_number(e.t, s.list.x5) > kSlotsPerCiv) {
        warning_row(e, kBlack);
        e.con.cprintf(kNoFreeSlotText);
        s.c2 = kNoKey;
        return;
    }
    e.t.blktab = e.t.units[s.form.x4].tab;
    s.pos1 = s.civs.posh;
    unadd(e);
    s.c2 = kEnter;
}

}  // namespace

void editweop(Editor& e) {
    Console& con = e.con;
    Tables& t = e.t;
    EditorState& s = e.s;

    s.form.field = FormField::type;
    int cc = 0;
    con.window(1, 1, 80, 25);
    con.textbackground(kLightGrey);
    con.textcolor(kWhite);
    con.clrscr();
    print_at(con, 8, 6, "UNIT:");
    print_at(con, 8, 8, " BASE:");
    print_at(con, 8, 10, " X  POS:");
    print_at(con, 8, 12, " Y POS:");
    print_at(con, 8, 20, "<f1> delete   <f3> delete group <f5> dup ");
    show_note(e);
    // The Enter that opened the form must not open the type chooser.
    s.c2 = kNoKey;
    const OpenForm open(s.form.open, s.list.x5 + s.list.warr[s.list.x1 + s.pos1 - 1] - 1);

    for (;;) {
        s.form.x4 = s.list.x5 + s.list.warr[s.list.x1 + s.pos1 - 1] - 1;
        auto& tab = t.units[s.form.x4].tab;
        tab[kUnitMarkByte] = kOpenedMark;

        field_colours(e, FormField::type);
        draw_type(e);
        if (s.c2 == kEnter && s.form.field == FormField::type) {
            chgwep(e);
            focused_colours(e);
            draw_type(e);
        }

        field_colours(e, FormField::home);
        draw_home(e);
        if ((s.c2 == kEnter || s.c2 == kAltA) && s.form.field == FormField::home) {
            chgcit(e);
            s.c2 = kNoKey;
            focused_colours(e);
            draw_home(e);
        }

        // The Y field tests the digit value that the X field left: after an X entry it is no
        // digit, so one pass takes at most one entry.
        s.z1 = s.c2 - '0';
        if (position_entry(e, FormField::x, 10, kUnitXByte, kMapWidth - 1)) cc = 1;
        if (position_entry(e, FormField::y, 12, kUnitYByte, kMapHeight - 1)) cc = 1;
        if (cc == 1) {
            cc = 0;
            occupancy_check(e);
        }

        field_colours(e, FormField::done);
        con.window(14, 14, 17, 14);
        con.clrscr();
        con.cout("DONE");

        // The form's own keys never end the edit: the key last read through keyin before the
        // form closes does (a chooser's F10).
        s.c2 = clicked_key(e, keyin_not_for_f10(con, s));
        take_note_back(e);
        if (is_step_key(s.c2)) {
            // The next pass draws every field again from the tables.
            take_step(e, s.c2);
            s.c2 = kNoKey;
        }
        if (s.c2 == kShiftTab || s.c2 == kUp) {
            s.form.field = previous_field(s.form.field);
        }
        if (s.c2 == kTab || s.c2 == kDown) {
            s.form.field = next_field(s.form.field);
        }
        if (s.c2 == kF1) {
            s.form.field = FormField::done;
            s.c2 = kEnter;
            delete_unit(e);
        }
        if (s.c2 == kF3) {
            s.form.field = FormField::done;
            s.c2 = kEnter;
            delete_group(e);
        }
        if (s.c2 == kF5) duplicate(e);
        if (s.c2 == kEnter && s.form.field == FormField::done) return;
    }
}

}  // namespace tessaly
