#include "console/keys.hpp"
#include "console/picklist.hpp"
#include "mapview/map.hpp"
#include "screens/common.hpp"
#include "screens/screens.hpp"

namespace tessaly {

void disp(Editor& e) {
    Console& con = e.con;
    con.textbackground(kLightGrey);
    con.textcolor(kBlack);
    con.window(1, 1, 80, 25);
    con.clrscr();
    cout_at(con, 8, 2, "KALDERON TROOP DEPLOYMENT EDITOR");
    cout_at(con, 12, 5, "SELECT CIV");
    cout_at(con, 12, 23, "<f10> DONE   <f2> ADD   <f6> MAP");
}

void win1(Editor& e) {
    run_civ_list(e.con, e.s, [&e](int r) { e.con.cprintf(field_text(e.t.civil[r].civ)); });
    e.s.posh = e.s.pos1;
    if (e.s.c2 == kEnter) {
        // The list comes back after every form, until F4 or until the civ has no unit left.
        do {
            united(e);
        } while (e.s.ctw > 0 && e.s.c2 != kF4);
    }
    if (e.s.c2 == kF2) unadd(e);
    if (e.s.c2 == kF6) map(e);
}

}  // namespace tessaly
