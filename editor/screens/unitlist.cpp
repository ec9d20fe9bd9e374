#include "console/keys.hpp"
#include "console/picklist.hpp"
#include "screens/common.hpp"
#include "screens/screens.hpp"

namespace tessaly {

void united(Editor& e) {
    Console& con = e.con;
    Tables& t = e.t;
    EditorState& s = e.s;

    s.ctv = s.pos1;
    s.x5 = first_slot(s.ctv);
    live_units(t, s.x5, s.warr, s.ctw);
    s.x1 = 1;
    s.pos1 = 1;

    con.window(1, 1, 80, 25);
    con.textcolor(kBlack);
    con.textbackground(kLightGrey);
    con.clrscr();
    print_at(con, 8, 2, "Edit military units for ");
    con.cprintf(field_text(t.civil[s.ctv].civ));
    con.cout("  ");
    put_number(con, s.ctw);
    print_at(con, 8, 20, "f4 DONE");

    if (s.ctw > 0) {
        ScrollingList list;
        list.n = s.ctw;
        list.left = 12;
        list.top = 4;
        list.right = 55;
        list.bottom = 18;
        list.ends = [](int key) { return key == kEnter || key == kF4; };
        list.draw = [&](int entry) {
            const int row = entry - s.x1 + 1;
            const auto& tab = t.units[s.x5 + s.warr[entry] - 1].tab;
            con.cprintf(type_text(t, tab[kUnitTypeByte]));
            // Civ 1's units show no home city.
            if (s.ctv != 1) print_at(con, 15, row, home_city_text(t, tab[kUnitHomeByte]));
            con.gotoxy(30, row);
            put_number(con, tab[kUnitXByte]);
            con.gotoxy(34, row);
            put_number(con, tab[kUnitYByte]);
        };
        run_list(con, s, s.x1, list);
        if (s.c2 == kEnter) editweop(e);
    }
    s.pos1 = s.posh;
}

}  // namespace tessaly
