#include "console/keys.hpp"
#include "console/picklist.hpp"
#include "screens/common.hpp"
#include "screens/screens.hpp"

namespace tessaly {

void united(Editor& e) {
    Console& con = e.con;
    Tables& t = e.t;
    EditorState& s = e.s;

    s.list.ctv = s.pos1;
    s.list.x5 = first_slot(s.list.ctv);
    live_units(t, s.list.x5, s.list.warr, s.list.ctw);
    s.list.x1 = 1;
    s.pos1 = 1;

    con.window(1, 1, 80, 25);
    con.textcolor(kBlack);
    con.textbackground(kLightGrey);
    con.clrscr();
    print_at(con, 8, 2, "Edit military units for ");
    con.cprintf(field_text(t.civil[s.list.ctv].civ));
    con.cout("  ");
    put_number(con, s.list.ctw);
    print_at(con, 8, 20, "f4 DONE");

    if (s.list.ctw > 0) {
        ScrollingList list;
        list.n = s.list.ctw;
        list.left = 12;
        list.top = 4;
        list.right = 55;
        list.bottom = 18;
        list.paging = true;
        list.ends = [](int key) { return key == kEnter || key == kF4; };
        list.draw = [&](int entry) {
            const int row = entry - s.list.x1 + 1;
            const auto& tab = t.units[s.list.x5 + s.list.warr[entry] - 1].tab;
            con.cprintf(type_text(t, tab[kUnitTypeByte]));
            // Civ 1's units show no home city.
            if (s.list.ctv != 1) print_at(con, 15, row, home_city_text(t, tab[kUnitHomeByte]));
            con.gotoxy(30, row);
            put_number(con, tab[kUnitXByte]);
            con.gotoxy(34, row);
            put_number(con, tab[kUnitYByte]);
        };
        run_list(con, s, s.list.x1, list);
        if (s.c2 == kEnter) editweop(e);
    }
    s.pos1 = s.civs.posh;
}

}  // namespace tessaly
