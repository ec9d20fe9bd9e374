#pragma once

// The occupancy grid: what stands on each square of the map, a unit or a city of a civ. The
// load marks it as it reads the records, and the map rebuilds it from the tables each time it
// opens; the two mark a city on different scales, and the grid records which one it holds.

#include <array>
#include <cstddef>
#include <cstdint>

#include "model/layout.hpp"

namespace tessaly {

struct Tables;

// How the grid holds a city: as (owner byte + 1) x 100 from the load, or x 10 once the map has
// rebuilt it. A unit is its civ number, 1..8, on either scale.
enum class CityScale { load, map };

// The factor a city's owner byte + 1 is stored times on that scale.
inline constexpr int city_factor(CityScale scale) {
    return scale == CityScale::load ? 100 : 10;
}

// What a square holds.
struct Occupant {
    enum class Kind { none, unit, city };
    Kind kind = Kind::none;
    // The unit's civ, or the city's owner byte + 1: above kCivCount for a city whose owner
    // byte names no civ.
    int civ = 0;
    friend bool operator==(const Occupant&, const Occupant&) = default;
};

// Squares of the grid, as x * kMapHeight + y, in the order they were marked: a square again
// for each later mark of it. Room for a mark of every unit slot and every city record.
struct MarkedSquares {
    std::array<std::uint16_t, kUnitSlots + kCityRecords> squares{};
    std::size_t count = 0;

    static constexpr std::uint16_t square(int x, int y) {
        return static_cast<std::uint16_t>(x * kMapHeight + y);
    }
};

class Occupancy {
  public:
    using Column = std::array<std::int16_t, kMapHeight>;

    // Marks square (x, y) as the load does, on the load's scale. A position read from the
    // file may lie off the map: it marks nothing, so the grid is never written outside its
    // bounds. A later mark of a square wins. True when the square was marked.
    bool mark_unit(int x, int y, int civ);
    bool mark_city(int x, int y, int owner);

    // What stands on square (x, y), decoded by the scale the grid holds; nothing off the map.
    // Inline: the map asks it of every square that holds something.
    Occupant occupant(int x, int y) const {
        if (x < 0 || x >= kMapWidth || y < 0 || y >= kMapHeight) return {};
        const int value = squares_[static_cast<std::size_t>(x)][static_cast<std::size_t>(y)];
        const int factor = city_factor(scale_);
        if (value == 0) return {};
        if (value < factor) return {Occupant::Kind::unit, value};
        return {Occupant::Kind::city, value / factor};
    }
    CityScale scale() const { return scale_; }

    // Lists every square whose stored mark is not 0, column by column.
    void list_marked(MarkedSquares& marked) const;

    // The marks as stored, indexed [x][y].
    const Column& operator[](std::size_t x) const { return squares_[x]; }
    auto begin() const { return squares_.begin(); }
    auto end() const { return squares_.end(); }

  private:
    friend void rebuild_occupancy(Tables& t, MarkedSquares& marked);

    std::array<Column, kMapWidth> squares_{};
    CityScale scale_ = CityScale::load;
};

// The map's rebuild of t.world from the units and the cities, on the map's scale: every live
// unit, then every city whose record is in use (whatever its owner byte), a later mark of a
// square winning. The second form lists the squares marked, which spares the map a look at
// every square of the grid.
void rebuild_occupancy(Tables& t);
void rebuild_occupancy(Tables& t, MarkedSquares& marked);

}  // namespace tessaly
