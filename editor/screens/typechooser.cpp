#include "console/keys.hpp"
#include "console/picklist.hpp"
#include "screens/common.hpp"
#include "screens/screens.hpp"

namespace tessaly {

void chgwep(Editor& e) {
    Console& con = e.con;
    Tables& t = e.t;
    EditorState& s = e.s;

    s.ctn = kUnitTypes;
    s.pos2 = s.pos1;
    s.y1 = 1;
    s.pos1 = 1;

    ScrollingList list;
    list.n = s.ctn;
    list.left = 25;
    list.top = 4;
    list.right = 39;
    list.bottom = 18;
    // F10 takes the entry as Enter does; read through keyin, it can also end the edit.
    list.ends = [](int key) { return key == kEnter || key == kF10; };
    list.draw = [&](int entry) { con.cprintf(field_text(t.weops[entry].name)); };
    run_list(con, s, s.y1, list);

    const int type = s.y1 + s.pos1 - 2;
    auto& tab = t.units[s.x4].tab;
    // The old counter goes down before the new one goes up: the unit's own type keeps its count.
    count_unit(t, s.ctv, tab[kUnitTypeByte], -1);
    tab[kUnitTypeByte] = static_cast<std::uint8_t>(type);
    count_unit(t, s.ctv, type, +1);
    tab[kUnitFlagByte] = 6;

    con.window(25, 4, 39, 18);
    con.textbackground(kLightGrey);
    con.clrscr();
    s.pos1 = s.pos2;
}

}  // namespace tessaly
