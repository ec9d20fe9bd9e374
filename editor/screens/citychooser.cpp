#include "console/keys.hpp"
#include "console/picklist.hpp"
#include "screens/common.hpp"
#include "screens/screens.hpp"

namespace tessaly {

void chgcit(Editor& e) {
    Console& con = e.con;
    Tables& t = e.t;
    EditorState& s = e.s;

    // Alt-A offers every city of the game, Enter only the current civ's.
    s.cit1 = s.c2 == kAltA ? 1 : 0;
    int count = 1;
    s.carr[1] = 0;
    for (int c = 1; c <= kCityRecords; ++c) {
        const citdat& city = t.cits[c];
        if (city.val != kNoCity && (city.owner == s.ctv - 1 || s.cit1 == 1)) s.carr[++count] = c;
    }
    s.cta = count;
    s.pos2 = s.pos1;
    s.y1 = 1;
    s.pos1 = 1;

    ScrollingList list;
    list.n = s.cta;
    list.left = 25;
    list.top = 4;
    list.right = 54;
    list.bottom = 18;
    list.clear_each_pass = true;
    list.ends = [](int key) { return key == kEnter || key == kF10; };
    list.draw = [&](int entry) {
        if (entry == 1) {
            con.cprintf("none");
            return;
        }
        const citdat& city = t.cits[s.carr[entry]];
        con.cprintf(home_city_text(t, static_cast<std::uint8_t>(s.carr[entry] - 1)));
        con.cprintf(" ");
        put_number(con, city.citx);
        con.cout(" ");
        put_number(con, city.city);
    };
    run_list(con, s, s.y1, list);

    const int entry = s.y1 + s.pos1 - 1;
    t.units[s.x4].tab[kUnitHomeByte] =
        entry == 1 ? kNoHomeCity : static_cast<std::uint8_t>(s.carr[entry] - 1);

    con.window(25, 4, 54, 18);
    con.textbackground(kLightGrey);
    con.clrscr();
    s.pos1 = s.pos2;
}

}  // namespace tessaly
