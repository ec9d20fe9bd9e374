#include "model/world.hpp"

#include "model/tables.hpp"
#include "model/units.hpp"

namespace tessaly {

void Occupancy::mark_unit(int x, int y, int civ) {
    if (on_map(x, y)) squares_[x][y] = static_cast<std::int16_t>(civ);
}

void Occupancy::mark_city(int x, int y, int owner) {
    if (on_map(x, y)) squares_[x][y] = static_cast<std::int16_t>((owner + 1) * city_factor(scale_));
}

void rebuild_occupancy(Tables& t) {
    Occupancy& world = t.world;
    for (auto& column : world.squares_) column.fill(0);
    world.scale_ = CityScale::map;
    for (int slot = 1; slot <= kUnitSlots; ++slot) {
        if (!is_live(t, slot)) continue;
        const auto& tab = t.units[slot].tab;
        world.mark_unit(tab[kUnitXByte], tab[kUnitYByte], civ_of_slot(slot));
    }
    for (int k = 1; k <= kCityRecords; ++k) {
        const Citdat& c = t.cits[k];
        // Every city in use, whatever its owner byte: one that names no civ is still a city.
        if (c.val != kNoCity) world.mark_city(c.citx, c.city, c.owner);
    }
}

}  // namespace tessaly
