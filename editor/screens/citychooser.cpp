/*
 * Lets the user pick a home city for the unit in the form's slot, as one undoable change. The
 * offered record numbers go into carr first, run_chooser returns an entry of that list, and only
 * then is the home byte written.
 */
#include "console/keys.hpp"
#include "screens/changes.hpp"
#include "screens/common.hpp"
#include "screens/screens.hpp"

namespace tessaly {

void chgcit(Editor& e) {
    Tables& t = e.t;
    EditorState& s = e.s;

    // Alt-A offers every city of the game, Enter only the current civ's.
    s.chooser.cit1 = s.c2 == kAltA ? 1 : 0;
    int count = 1;
    s.chooser.carr[1] = 0;
    for (int c = 1; c <= kCityRecords; ++c) {
        const Citdat& city = t.cits[c];
        // Owners count from 0 and civs from 1: civ 3's cities have owner 2.
        if (city.val != kNoCity && (city.owner == s.list.ctv - 1 || s.chooser.cit1 == 1)) s.chooser.carr[++count] = c;
    }
    s.chooser.cta = count;

    // One reference captured, which std::function holds without the heap.
    const int taken = run_chooser(e, s.chooser.cta, 54, true, [&e](int entry) {
        Console& con = e.con;
        const Tables& t = e.t;
        const EditorState& s = e.s;
        if (entry == 1) {
            con.cprintf("none");
            return;
        }
        const Citdat& city = t.cits[s.chooser.carr[entry]];
        con.cprintf(home_city_text(t, static_cast<std::uint8_t>(s.chooser.carr[entry] - 1)));
        con.cprintf(" ");
        put_number(con, city.citx);
        con.cout(" ");
        put_number(con, city.city);
    });
    auto& tab = t.units[s.form.x4].tab;
    begin_unit_change(e, ChangeKind::home, tab[kUnitTypeByte]);
    // carr counts city records from 1, the home byte from 0, so record 5 is stored as 4.
    tab[kUnitHomeByte] =
        taken == 1 ? kNoHomeCity : static_cast<std::uint8_t>(s.chooser.carr[taken] - 1);
    finish_change(e);
    close_chooser(e, 54);
}

}  // namespace tessaly
