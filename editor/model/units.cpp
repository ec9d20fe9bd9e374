#include "model/units.hpp"

namespace tessaly {

std::string type_text(const Tables& t, std::uint8_t type) {
    if (type < kUnitTypes) return std::string(field_text(t.weops[type + 1].name));
    // Only a damaged file holds such a byte; show it rather than read past the type table.
    // (Appended rather than "?" + ..., which g++ 12 at -O3 takes for an overlapping copy.)
    std::string text = "?";
    text += std::to_string(type);
    return text;
}

std::string_view home_city_text(const Tables& t, std::uint8_t home) {
    if (home + 1 <= kCityRecords) {
        const int name = t.cits[home + 1].namarr;
        if (name >= 0 && name < kCityNames) return field_text(t.citn[name + 1].names);
    }
    return field_text(t.citn[0].names);
}

void count_unit(Tables& t, int civ, int type, int delta) {
    if (civ < 1 || civ > kCivCount || type < 0 || type >= kUnitTypes) return;
    auto& counter = t.grids[civ].grid[counter_byte(type)];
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
