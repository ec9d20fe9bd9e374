#pragma once

// The editor's tables: plain records that mirror the saved game byte for byte, indexed from 1
// in the editor's numbering (civ 1..8, city 1..128, unit type 1..28, unit slot 1..1024,
// city name 1..256). Entry 0 is never filled from the file. The record types carry the
// inherited names (civs, wepgrid, citdat, weop, unit, cities) written as every other type is.

#include <array>
#include <cstdint>
#include <string_view>

#include "model/layout.hpp"
#include "model/world.hpp"

namespace tessaly {

struct Civs {
    std::array<char, kCivNameSize> civ{};
};

struct Wepgrid {
    std::array<std::uint8_t, kCounterRecordSize> grid{};
};

struct Citdat {
    std::int16_t citx = 0;
    std::int16_t city = 0;
    std::int16_t val = 0;
    std::int16_t owner = 0;
    std::int16_t namarr = 0;
};

struct Weop {
    std::array<char, kTypeNameSize> name{};
};

using UnitRecord = std::array<std::uint8_t, kUnitRecordSize>;

struct Unit {
    UnitRecord tab{};
};

struct Cities {
    std::array<char, kCityNameSize> names{};
};

// 12 bytes, all 0 but the type byte: what fills the end of a civ block.
inline constexpr UnitRecord kEmptySlotRecord = {0, 0, 0, kEmptyType, 0, 0, 0, 0, 0, 0, 0, 0};

// The starting record of a unit added with F2: type 0 at (0, 0) with no home city. Bytes 4, 6
// and 8 are what the game itself writes there.
inline constexpr UnitRecord kNewUnitRecord = {0, 0, 0, 0, 3, 0, 255, 0, 255, 0, 0, kNoHomeCity};

// Everything loaded from one saved game, shared by every screen for the whole run.
struct Tables {
    std::array<Civs, kCivCount + 1> civil{};
    std::array<Wepgrid, kCivCount + 1> grids{};
    std::array<Citdat, kCityRecords + 1> cits{};
    std::array<Weop, kUnitTypes + 1> weops{};
    std::array<Unit, kUnitSlots + 1> units{};
    std::array<Cities, kCityNames + 1> citn{};
    // What stands on each square, as the load or the map last marked it.
    Occupancy world{};
    // The open unit, kept for a duplicate; the empty-slot record once the file is written back.
    UnitRecord blktab{};
};

// A text field's text: up to its first NUL, or the whole field.
template <std::size_t N>
std::string_view field_text(const std::array<char, N>& field) {
    const std::string_view whole(field.data(), N);
    return whole.substr(0, whole.find('\0'));  // npos: the whole field
}

// The civ number (1..8) that owns unit slot s (1..1024).
inline constexpr int civ_of_slot(int s) {
    return (s - 1) / kSlotsPerCiv + 1;
}

// The first slot of civ c's block.
inline constexpr int first_slot(int c) {
    return (c - 1) * kSlotsPerCiv + 1;
}

inline constexpr bool on_map(int x, int y) {
    return x >= 0 && x < kMapWidth && y >= 0 && y < kMapHeight;
}

// citn[0], what a unit without a home city shows.
inline constexpr std::string_view kNoneCityName = "none";

}  // namespace tessaly
