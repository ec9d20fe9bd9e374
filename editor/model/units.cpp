/*
 * Answers questions about units from the Tables it is handed and keeps no state of its own. Type
 * and home bytes count from 0 while the tables count from 1, so a lookup adds 1 once the range is
 * checked. For a new unit, live_units lists a block's used slots in rising order and
 * new_unit_number picks from that list.
 */
#include "model/units.hpp"

#include <charconv>

namespace tessaly {

std::string type_text(const Tables& t, std::uint8_t type) {
    TypeTextRoom room;
    return std::string(type_text(t, type, room));
}

std::string_view type_text(const Tables& t, std::uint8_t type, TypeTextRoom& room) {
    if (type < kUnitTypes) return field_text(t.weops[type + 1].name);
    // Only a damaged file holds such a byte; show it rather than read past the type table.
    room[0] = '?';
    const auto end = std::to_chars(room.data() + 1, room.data() + room.size(), type).ptr;
    return {room.data(), static_cast<std::size_t>(end - room.data())};
}

std::string_view home_city_text(const Tables& t, std::uint8_t home) {
    // The sum is an int, so byte 255 becomes 256 and does not wrap round to entry 0.
    if (home + 1 <= kCityRecords) {
        const int name = t.cits[home + 1].namarr;
        if (name >= 0 && name < kCityNames) return field_text(t.citn[name + 1].names);
    }
    return field_text(t.citn[0].names);
}

void count_unit(Tables& t, int civ, int type, int delta) {
    if (civ < 1 || civ > kCivCount || type < 0 || type >= kUnitTypes) return;
    auto& counter = t.grids[civ].grid[counter_byte(type)];
    // The cast wraps: 0 with a delta of -1 is stored as 255.
    counter = static_cast<std::uint8_t>(counter + delta);
}

void live_units(const Tables& t, int x5, UnitList& warr, int& ctw) {
    ctw = 0;
    for (int k = 1; k <= kSlotsPerCiv; ++k) {
        if (is_live(t, x5 + k - 1)) warr[++ctw] = k;
    }
}

int new_unit_number(const UnitList& warr, int ctw) {
    if (ctw == 0) return 1;
    int gap = 0;
    // A later gap replaces an earlier one: live 1, 2, 5, 6, 9 sets gap to 3, then to 7.
    for (int i = 2; i <= ctw; ++i) {
        if (warr[i] != warr[i - 1] + 1) gap = warr[i - 1] + 1;
    }
    return gap != 0 ? gap : warr[ctw] + 1;
}

int new_unit_number(const Tables& t, int x5) {
    UnitList warr{};
    int ctw = 0;
    live_units(t, x5, warr, ctw);
    return new_unit_number(warr, ctw);
}

}  // namespace tessaly
