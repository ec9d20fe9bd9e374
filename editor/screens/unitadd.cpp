#include "console/keys.hpp"
#include "screens/common.hpp"
#include "screens/screens.hpp"

namespace tessaly {

void unadd(Editor& e) {
    Tables& t = e.t;
    EditorState& s = e.s;

    const int civ = s.pos1;
    const int x5 = first_slot(civ);
    UnitList warr{};
    int ctw = 0;
    live_units(t, x5, warr, ctw);
    const int n = new_unit_number(warr, ctw);
    // No number of the block is free by the rule: nothing is added and the state stays as it
    // was, so the caller's screen comes back unchanged.
    if (n > kSlotsPerCiv) return;

    s.posh = civ;
    s.ctv = civ;
    s.x5 = x5;
    s.warr = warr;
    s.ctw = ctw;
    s.x1 = 1;
    s.pos1 = 1;
    s.warr[1] = n;
    s.x4 = s.x5 + n - 1;

    auto& tab = t.units[s.x4].tab;
    tab = kNewUnitRecord;
    if (s.c2 == kF5) tab = t.blktab;
    count_unit(t, s.ctv, tab[kUnitTypeByte], +1);

    editweop(e);
    s.pos1 = s.posh;
}

}  // namespace tessaly
