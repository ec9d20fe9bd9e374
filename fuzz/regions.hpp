#pragma once

// The six regions that the load reads, in file order and laid end to end: where the fuzz
// targets put their bytes, so that none is spent on bytes that nothing reads.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "model/layout.hpp"

namespace tessaly::fuzzing {

struct Region {
    std::size_t offset;
    std::size_t size;
};

inline constexpr std::array<Region, 6> kRegions = {{
    {kCivNamesOffset, kCivCount* kCivNameSize},
    {kCountersOffset, kCountersSize},
    {kCitiesOffset, kCityRecords* kCityRecordSize},
    {kTypesOffset, kUnitTypes* kTypeRecordSize},
    {kUnitsOffset, kUnitsSize},
    {kCityNamesOffset, kCityNames* kCityNameSize},
}};

inline constexpr std::size_t kRegionsSize = [] {
    std::size_t total = 0;
    for (const Region& r : kRegions) total += r.size;
    return total;
}();  // 20696

// The file position of byte n (below kRegionsSize) of the regions laid end to end.
inline constexpr std::size_t region_position(std::size_t n) {
    for (const Region& r : kRegions) {
        if (n < r.size) return r.offset + n;
        n -= r.size;
    }
    return kUnitsOffset;  // past the end: not reached for n below kRegionsSize
}

static_assert(region_position(0) == kCivNamesOffset);
static_assert(region_position(kRegionsSize - kCityNames * kCityNameSize - kUnitsSize) ==
              kUnitsOffset);
static_assert(region_position(kRegionsSize - 1) + 1 == kMinFileSize);

// Puts `input` over the regions of `image` (at least kMinFileSize bytes) from their first byte
// on: a short input leaves the rest of `image` as it was, bytes past kRegionsSize are not used.
inline void lay_onto_regions(std::span<const std::uint8_t> input,
                             std::vector<std::uint8_t>& image) {
    const std::size_t n = input.size() < kRegionsSize ? input.size() : kRegionsSize;
    for (std::size_t i = 0; i < n; ++i) image[region_position(i)] = input[i];
}

// The regions of `image` laid end to end: the input that lay_onto_regions turns into `image`.
inline std::vector<std::uint8_t> regions_of(std::span<const std::uint8_t> image) {
    std::vector<std::uint8_t> out(kRegionsSize);
    for (std::size_t i = 0; i < kRegionsSize; ++i) out[i] = image[region_position(i)];
    return out;
}

}  // namespace tessaly::fuzzing
