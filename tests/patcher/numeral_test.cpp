/*
 * Feeds tables of strings to read_numeral and ball_count_of and compares what comes back. The
 * first table expects a value and no fault, the second looks only at the fault, and the third
 * follows the text through to a count, where a failure also names the step at which it arose.
 */
#include "patcher/numeral.hpp"

#include <gtest/gtest.h>

#include "patcher/ball_count.hpp"
#include "printers.hpp"

namespace brimlow {
namespace {

struct NumeralCase {
    std::string item;
    double value;
    std::optional<Fault> fault = std::nullopt;
};

// Blanks, tabs and line breaks are skipped even between digits, so "4 2" reads as 42. Reading
// stops without a fault at the first character that doesn't fit: "1.5.3" gives 1.5, and "&18"
// gives 1 because 8 is no octal digit.
TEST(Numeral, ReadsDecimalAndBasedForms) {
    const NumeralCase cases[] = {
        {"", 0},
        {"abc", 0},
        {"-", 0},
        {".", 0},
        {"E5", 0},
        {"  42", 42},
        {"4 2", 42},
        {"1\t2\r\n3", 123},
        {"3 abc", 3},
        {"-3", -3},
        {"+ 7", 7},
        {"1.5", 1.5},
        {".5", 0.5},
        {"0.1", 0.1},
        {"1.5.3", 1.5},
        {"1e3", 1000},
        {"1 E + 3", 1000},
        {"2d2", 200},
        {"2D-1", 0.2},
        {"1e", 1},
        {"1e-x", 1},
        {"12345678901234567890", 12345678901234567890.0},
        {"1e308", 1e308},
        {"1e-400", 0},
        {"0e99999999999", 0},
        {"&H1f", 31},
        {"&hFF", 255},
        {"&O17", 15},
        {"&o7", 7},
        {"&17", 15},
        {"&18", 1},
        {"&8", 0},
        {"&H", 0},
        {"&", 0},
        {"&HFFFFFFFF", 4294967295.0},
        {"&H000000001", 1},
        {"5%", 5},
        {"-32768%", -32768},
        {"&HFFFF%", 65535},
        {"2.5!", 2.5},
        {"2.5#", 2.5},
        {"7&", 7},
        {"%", 0},
    };
    for (const NumeralCase& c : cases) {
        const Numeral n = read_numeral(c.item);
        EXPECT_EQ(n.fault, std::nullopt) << "item: [" << c.item << "]";
        // This comparison is exact, so "0.1" must give the same double as the literal 0.1.
        EXPECT_EQ(n.value, c.value) << "item: [" << c.item << "]";
    }
}

// With %, a point or exponent alone is a type mismatch, even in the whole number "5.%".
TEST(Numeral, OverflowAndTypeMismatch) {
    const NumeralCase cases[] = {
        {"1e309", 0, Fault::kOverflow},         {"-1e309", 0, Fault::kOverflow},
        {"1e99999999999", 0, Fault::kOverflow}, {"0.000001e315", 0, Fault::kOverflow},
        {"&H100000000", 0, Fault::kOverflow},   {"&H10000%", 0, Fault::kOverflow},
        {"32768%", 0, Fault::kOverflow},        {"3000000000&", 0, Fault::kOverflow},
        {"1e39!", 0, Fault::kOverflow},         {"2.5%", 0, Fault::kTypeMismatch},
        {"5.%", 0, Fault::kTypeMismatch},       {"5e0%", 0, Fault::kTypeMismatch},
        {"2.5 &", 0, Fault::kTypeMismatch},
    };
    for (const NumeralCase& c : cases) {
        EXPECT_EQ(read_numeral(c.item).fault, c.fault) << "item: [" << c.item << "]";
    }
}

struct CountCase {
    std::string item;
    std::uint8_t count;
    std::optional<Failure> failure = std::nullopt;
};

// The floor comes before the range check, so "9.99" counts as 9, while "10" gives 0 without a
// failure. "3.5e38" fits a double but exceeds the largest float, and fails at kFloor; "1e400"
// already fails in reading.
TEST(BallCount, FloorThenRange) {
    const CountCase cases[] = {
        {"5", 5},
        {"2.7", 2},
        {"9.99", 9},
        {"9.9999999999", 9},
        {"1", 1},
        {"0.999", 0},
        {"-0.5", 0},
        {"-3", 0},
        {"10", 0},
        {"&H9", 9},
        {"3.4e38", 0},
        {"3.5e38", 0, Failure{Fault::kOverflow, Step::kFloor}},
        {"-3.5e38", 0, Failure{Fault::kOverflow, Step::kFloor}},
        {"1e400", 0, Failure{Fault::kOverflow, Step::kReadNumeral}},
        {"1.5%", 0, Failure{Fault::kTypeMismatch, Step::kReadNumeral}},
    };
    for (const CountCase& c : cases) {
        const CountResult r = ball_count_of(c.item);
        EXPECT_EQ(r.failure, c.failure) << "item: [" << c.item << "]";
        EXPECT_EQ(r.count, c.count) << "item: [" << c.item << "]";
    }
}

}  // namespace
}  // namespace brimlow
