#pragma once

// The editor's tables: plain records that mirror the saved game byte for byte, indexed from 1
// in the editor's numbering (civ 1..8, city 1..128, unit type 1..28, unit slot 1..1024,
// city name 1..256). Entry 0 is never filled from the file.

#include <array>
#include <cstdint>
#include <string_view>

#include "model/layout.hpp"

namespace tessaly {

struct civs {
    std::array<char, kCivNameSize> civ{};
};

struct wepgrid {
    std::array<std::uint8_t, kCounterRecordSize> grid{};
};

struct citdat {
    std::int16_t citx = 0;
    std::int16_t city = 0;
    std::int16_t val = 0;
    std::int16_t owner = 0;
    std::int16_t namarr = 0;
};

struct weop {
    std::array<char, kTypeNameSize> name{};
};

struct unit {
    std::array<std::uint8_t, kUnitRecordSize> tab{};
};

struct cities {
    std::array<char, kCityNameSize> names{};
};

using UnitRecord = std::array<std::uint8_t, kUnitRecordSize>;

// 12 bytes, all 0 but the type byte: what fills the end of a civ block.
inline constexpr UnitRecord kEmptySlotRecord = {0, 0, 0, kEmptyType, 0, 0, 0, 0, 0, 0, 0, 0};

// Everything loaded from one saved game, shared by every screen for the whole run.
struct Tables {
    std::array<civs, kCivCount + 1> civil{};
    std::array<wepgrid, kCivCount + 1> grids{};
    std::array<citdat, kCityRecords + 1> cits{};
    std::array<weop, kUnitTypes + 1> weops{};
    std::array<unit, kUnitSlots + 1> units{};
    std::array<cities, kCityNames + 1> citn{};
    // Occupancy marks, indexed [x][y].
    std::array<std::array<std::int16_t, kMapHeight>, kMapWidth> world{};
    // The open unit, kept for a duplicate; the empty-slot record once the file is written back.
    UnitRecord blktab{};
};

// A text field's text: up to its first NUL, or the whole field.
template <std::size_t N>
std::string_view field_text(const std::array<char, N>& field) {
    std::size_t n = 0;
    while (n < N && field[n] != '\0') ++n;
    return {field.data(), n};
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

}  // namespace tessaly
