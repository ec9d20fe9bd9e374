#include "patcher/ball_count.hpp"

#include <cmath>
#include <limits>

#include "patcher/numeral.hpp"

namespace brimlow {

CountResult ball_count_of(std::string_view item) {
    const Numeral numeral = read_numeral(item);
    if (numeral.fault) return {0, Failure{*numeral.fault, Step::kReadNumeral}};
    const double whole = std::floor(numeral.value);
    // The count is kept in single precision: a floor it cannot hold stops here.
    if (std::fabs(whole) > std::numeric_limits<float>::max()) {
        return {0, Failure{Fault::kOverflow, Step::kFloor}};
    }
    const auto count = static_cast<float>(whole);
    if (count < 1 || count > 9) return {};
    return {static_cast<std::uint8_t>(std::lround(count)), std::nullopt};
}

}  // namespace brimlow
