#include "screens/common.hpp"
#include "screens/screens.hpp"

namespace tessaly {

void chgwep(Editor& e) {
    Tables& t = e.t;
    EditorState& s = e.s;

    s.ctn = kUnitTypes;
    // The first type is highlighted on opening, whatever the unit's type.
    const auto name = [&](int entry) { e.con.cprintf(field_text(t.weops[entry].name)); };
    const int type = run_chooser(e, s.ctn, 39, false, name) - 1;  // entry e is type e - 1
    auto& tab = t.units[s.x4].tab;
    // The old counter goes down before the new one goes up: the unit's own type keeps its count.
    count_unit(t, s.ctv, tab[kUnitTypeByte], -1);
    tab[kUnitTypeByte] = static_cast<std::uint8_t>(type);
    count_unit(t, s.ctv, type, +1);
    tab[kUnitFlagByte] = 6;
    close_chooser(e, 39);
}

}  // namespace tessaly
