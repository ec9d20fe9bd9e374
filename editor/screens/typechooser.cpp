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
    // A letter moves the highlight to the next type whose name starts with it, in either case.
    const auto next_with = [&](int key, int chosen) {
        const auto lower = [](int c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };
        const int letter = lower(key);
        if (letter < 'a' || letter > 'z') return 0;
        for (int step = 1; step <= s.chooser.ctn; ++step) {
            const int entry = (chosen - 1 + step) % s.chooser.ctn + 1;
            const std::string_view text = field_text(t.weops[entry].name);
            if (!text.empty() && lower(static_cast<unsigned char>(text[0])) == letter) return entry;
        }
        return 0;
    };
    const int type = run_chooser(e, s.chooser.ctn, 39, false, name, next_with) - 1;  // entry e is type e - 1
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
