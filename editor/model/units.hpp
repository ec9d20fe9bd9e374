#pragma once

// The saved game's rules about units that every screen follows: how a unit's type and home
// city are named, the per-type counters, a civ's live units and where a new one goes.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "model/tables.hpp"

namespace tessaly {

// The civ-relative numbers (1..128) of a civ's live units, from entry 1; entry 0 is unused.
using UnitList = std::array<int, kSlotsPerCiv + 1>;

// Whether unit slot 1..1024 holds a unit: its type byte is not the empty slot's.
inline bool is_live(const Tables& t, int slot) {
    return t.units[slot].tab[kUnitTypeByte] != kEmptyType;
}

// The text of a unit's type: its name, or "?" and the number for a byte that names no type.
std::string type_text(const Tables& t, std::uint8_t type);
// The same without a string of its own, for a list that draws it on every key: the name in
// its field, or the number written into `room`.
using TypeTextRoom = std::array<char, 4>;  // "?" and up to three digits
std::string_view type_text(const Tables& t, std::uint8_t type, TypeTextRoom& room);

// The name shown for a home-city byte: the city's name, or citn[0] ("none") for a byte that
// names no city record.
std::string_view home_city_text(const Tables& t, std::uint8_t home);

// Adds delta (modulo 256) to civ's counter of `type`; a byte that names no type has no
// counter, and nothing is changed for it.
void count_unit(Tables& t, int civ, int type, int delta);

// Fills warr[1..ctw] with the civ-relative numbers of the live units in the block at x5.
void live_units(const Tables& t, int x5, UnitList& warr, int& ctw);

// The civ-relative number a new unit takes: the first free number of the last gap in the
// live numbers, else one past the last live unit, 1 when there is none. Above kSlotsPerCiv
// means the block has no slot for it.
int new_unit_number(const UnitList& warr, int ctw);

// new_unit_number for the block at x5 as it stands now.
int new_unit_number(const Tables& t, int x5);

}  // namespace tessaly
