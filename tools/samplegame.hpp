#pragma once

// Saved games made to order: the sample the demo opens, and the fixtures of the tests.
// A fresh image holds no unit and no city; the bytes that no region owns, and the bytes of a
// record that the editor does not interpret, carry a fixed pseudo-random pattern, so that a
// stray write shows.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "model/tables.hpp"

namespace tessaly {

class SaveImage {
  public:
    explicit SaveImage(std::size_t size = kMinFileSize);

    std::vector<std::uint8_t>& bytes() { return bytes_; }
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }

    // civ 1..8; the name is cut at 12 bytes and padded with NULs.
    SaveImage& civ_name(int civ, std::string_view name);
    // The counter byte of civ 1..8 for type 0..27 (counter_byte).
    SaveImage& counter(int civ, int type, std::uint8_t value);
    std::uint8_t counter(int civ, int type) const;
    // City record k (0..127), present unless `present` is false.
    SaveImage& city(int k, int x, int y, int owner, int name_number, bool present = true);
    SaveImage& type_name(int type, std::string_view name);
    SaveImage& city_name(int number, std::string_view name);
    // Unit slot 1..1024, all 12 bytes.
    SaveImage& unit(int slot, const UnitRecord& record);
    // A live unit as the game writes one: type, position and home city set, the rest typical.
    SaveImage& unit(int slot, int type, int x, int y, int home = kNoHomeCity);
    UnitRecord unit(int slot) const;

  private:
    std::size_t counter_offset(int civ, int type) const;
    std::size_t unit_offset(int slot) const;

    std::vector<std::uint8_t> bytes_;
};

// The sample saved game: eight civs (one name of exactly 12 characters), cities of several
// civs (one name of exactly 13 characters, one record marked empty), 28 unit types, units of
// every civ with gaps in their blocks, a live unit in a civ's last slot, a deleted-looking
// record, and counters that do not match the units.
SaveImage sample_save();

// Facts about the sample that tests rely on.
namespace sample {
inline constexpr int kFullLastSlotCiv = 3;  // civ whose slot 128 holds a live unit
inline constexpr int kDeletedSlot = 5;      // civ 1's slot 5: type 255, other bytes set
inline constexpr int kEmptyCityRecord = 6;  // city record 6: marked empty, other bytes set
}  // namespace sample

}  // namespace tessaly
