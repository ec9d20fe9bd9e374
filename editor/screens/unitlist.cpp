#include <algorithm>

#include "console/keys.hpp"
#include "console/picklist.hpp"
#include "screens/changes.hpp"
#include "screens/common.hpp"
#include "screens/screens.hpp"

namespace tessaly {

namespace {

// After a step the list is built again: the highlight stays on its entry where the entry is
// still there, else on the last one.
void keep_highlight(UnitListState& list, int& pos1) {
    const int entry = std::min(list.x1 + pos1 - 1, std::max(list.ctw, 1));
    list.x1 = std::min(list.x1, std::max(1, list.ctw - (kListRows - 1)));
    list.x1 = std::max(list.x1, entry - (kListRows - 1));
    pos1 = entry - list.x1 + 1;
}

void draw_frame(Editor& e) {
    Console& con = e.con;
    con.window(1, 1, 80, 25);
    con.textcolor(kBlack);
    con.textbackground(kLightGrey);
    con.clrscr();
    print_at(con, 8, 2, "Edit military units for ");
    con.cprintf(field_text(e.t.civil[e.s.list.ctv].civ));
    con.cout("  ");
    put_number(con, e.s.list.ctw);
    print_at(con, 8, 20, "f4 DONE");
    show_note(e);
}

}  // namespace

void united(Editor& e) {
    Console& con = e.con;
    Tables& t = e.t;
    EditorState& s = e.s;

    s.list.ctv = s.pos1;
    s.list.x5 = first_slot(s.list.ctv);
    s.list.x1 = 1;
    s.pos1 = 1;
    bool stepped = false;
    for (;;) {
        live_units(t, s.list.x5, s.list.warr, s.list.ctw);
        if (stepped) keep_highlight(s.list, s.pos1);
        draw_frame(e);
        if (s.list.ctw == 0) {
            // A civ without units goes back at once; one that a step emptied waits for F4 or
            // for another step, so that the step never leaves the screen.
            if (!stepped) break;
            s.c2 = keyin(con, s);
            take_note_back(e);
            if (s.c2 == kF4) break;
            if (is_step_key(s.c2)) take_step(e, s.c2);
            continue;
        }
        ScrollingList list;
        list.n = s.list.ctw;
        list.left = 12;
        list.top = 4;
        list.right = 55;
        list.bottom = 18;
        list.paging = true;
        list.ends = [](int key) { return key == kEnter || key == kF4 || is_step_key(key); };
        list.on_key = [&](int) { take_note_back(e); };
        // The entry's row; one reference captured, which std::function holds without the heap.
        list.draw = [&e](int entry) {
            Console& con = e.con;
            const Tables& t = e.t;
            const EditorState& s = e.s;
            const int row = entry - s.list.x1 + 1;
            const auto& tab = t.units[s.list.x5 + s.list.warr[entry] - 1].tab;
            TypeTextRoom room;
            con.cprintf(type_text(t, tab[kUnitTypeByte], room));
            // Civ 1's units show no home city.
            if (s.list.ctv != 1) print_at(con, 15, row, home_city_text(t, tab[kUnitHomeByte]));
            con.gotoxy(30, row);
            put_number(con, tab[kUnitXByte]);
            con.gotoxy(34, row);
            put_number(con, tab[kUnitYByte]);
        };
        run_list(con, s, s.list.x1, list);
        if (is_step_key(s.c2)) {
            take_step(e, s.c2);
            stepped = true;
            continue;
        }
        if (s.c2 == kEnter) editweop(e);
        break;
    }
    s.pos1 = s.civs.posh;
}

}  // namespace tessaly
