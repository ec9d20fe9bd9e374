#include "screens/changes.hpp"
#include "screens/common.hpp"
#include "screens/screens.hpp"

namespace tessaly {

void chgwep(Editor& e) {
    Tables& t = e.t;
    EditorState& s = e.s;

    s.chooser.ctn = kUnitTypes;
    // The first type is highlighted on opening, whatever the unit's type.
    const auto name = [&](int entry) { e.con.cprintf(field_text(t.weops[entry].name)); };
    const int type = run_chooser(e, s.chooser.ctn, 39, false, name) - 1;  // entry e is type e - 1
    auto& tab = t.units[s.form.x4].tab;
    begin_unit_change(e, ChangeKind::type, type);
    // Taking the type the unit has already leaves its counter as it was: -1 and +1 modulo 256.
    count_unit(t, s.list.ctv, tab[kUnitTypeByte], -1);
    tab[kUnitTypeByte] = static_cast<std::uint8_t>(type);
    count_unit(t, s.list.ctv, type, +1);
    tab[kUnitFlagByte] = kTypeChangedMark;
    finish_change(e);
    close_chooser(e, 39);
}

}  // namespace tessaly
