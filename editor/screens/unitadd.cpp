#include "console/keys.hpp"
#include "screens/changes.hpp"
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

    s.civs.posh = civ;
    s.list.ctv = civ;
    s.list.x5 = x5;
    s.list.warr = warr;
    s.list.ctw = ctw;
    s.list.x1 = 1;
    s.pos1 = 1;
    s.list.warr[1] = n;
    s.form.x4 = s.list.x5 + n - 1;

    const bool copy = s.c2 == kF5;
    const UnitRecord& record = copy ? t.blktab : kNewUnitRecord;
    begin_unit_change(e, copy ? ChangeKind::duplicated : ChangeKind::added, record[kUnitTypeByte]);
    auto& tab = t.units[s.form.x4].tab;
    tab = record;
    count_unit(t, s.list.ctv, tab[kUnitTypeByte], +1);
    finish_change(e);

    editweop(e);
    s.pos1 = s.civs.posh;
}

}  // namespace tessaly
