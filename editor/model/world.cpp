#include "model/world.hpp"

#include "model/tables.hpp"
#include "model/units.hpp"

namespace tessaly {

bool Occupancy::mark_unit(int x, int y, int civ) {
    if (!on_map(x, y)) return false;
    squares_[x][y] = static_cast<std::int16_t>(civ);
    return true;
}

bool Occupancy::mark_city(int x, int y, int owner) {
    if (!on_map(x, y)) return false;
    squares_[x][y] = static_cast<std::int16_t>((owner + 1) * city_factor(scale_));
    return true;
}

void Occupancy::list_marked(MarkedSquares& marked) const {
    std::size_t n = 0;
    for (int x = 0; x < kMapWidth; ++x) {
        for (int y = 0; y < kMapHeight; ++y) {
            if (squares_[x][y] != 0) marked.squares[n++] = MarkedSquares::square(x, y);
        }
    }
    marked.count = n;
}

void rebuild_occupancy(Tables& t) {
    MarkedSquares marked;
    rebuild_occupancy(t, marked);
}

void rebuild_occupancy(Tables& t, MarkedSquares& marked) {
    Occupancy& world = t.world;
    for (auto& column : world.squares_) column.fill(0);
    world.scale_ = CityScale::map;
    // The count is kept here and stored once: the squares' writes could otherwise be taken
    // for writes to the tables, which would be read again after each.
    std::size_t n = 0;
    // Civ by civ, so that the civ of a slot is known without working it out.
    for (int civ = 1; civ <= kCivCount; ++civ) {
        const int first = first_slot(civ);
        for (int slot = first; slot < first + kSlotsPerCiv; ++slot) {
            if (!is_live(t, slot)) continue;
            const auto& tab = t.units[slot].tab;
            if (world.mark_unit(tab[kUnitXByte], tab[kUnitYByte], civ)) {
                marked.squares[n++] = MarkedSquares::square(tab[kUnitXByte], tab[kUnitYByte]);
            }
        }
    }
    for (int k = 1; k <= kCityRecords; ++k) {
        const Citdat& c = t.cits[k];
        // Every city in use, whatever its owner byte: one that names no civ is still a city.
        if (c.val != kNoCity && world.mark_city(c.citx, c.city, c.owner)) {
            marked.squares[n++] = MarkedSquares::square(c.citx, c.city);
        }
    }
    marked.count = n;
}

}  // namespace tessaly
