#pragma once

// From the reply item to the ball count: the numeral, its floor and the range.

#include <cstdint>
#include <optional>
#include <string_view>

#include "patcher/faults.hpp"

namespace brimlow {

// The ball count a reply item sets: the floor of its numeral, 0 when that is
// outside 1..9 (0 is an unlimited supply). A floor beyond the single-precision
// range is "Overflow".
struct CountResult {
    std::uint8_t count = 0;
    std::optional<Failure> failure;
};
CountResult ball_count_of(std::string_view item);

}  // namespace brimlow
