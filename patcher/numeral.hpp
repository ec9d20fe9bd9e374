#pragma once

// Reading a reply item as a numeral.

#include <optional>
#include <string_view>

#include "patcher/faults.hpp"

namespace brimlow {

// The value of the numeral at the start of a reply item, in double precision.
// An item without a numeral is 0.
//
// Decimal: an optional sign, digits with an optional point and fraction, and an
// optional exponent (E or D, optional sign, digits); spaces, tabs, CR and LF are
// skipped anywhere inside, letters are taken in either case.
// &H followed by hexadecimal digits, &O or a bare & followed by octal digits: a
// whole number from 0 to &HFFFFFFFF; more is "Overflow".
//
// A type character directly after the numeral is checked, and reading stops there:
//   %  16-bit whole number: a point or an exponent is "Type mismatch"; a decimal
//      value outside -32768..32767 or a based value above &HFFFF is "Overflow"
//   &  32-bit whole number: a point or an exponent is "Type mismatch"; a decimal
//      value outside -2147483648..2147483647 is "Overflow"
//   !  single precision: a magnitude above its range is "Overflow"
//   #  double precision: always suits
// A decimal numeral beyond the double-precision range is "Overflow"; one too
// small for it is 0.
struct Numeral {
    double value = 0;
    std::optional<Fault> fault;
};
Numeral read_numeral(std::string_view item);

}  // namespace brimlow
