#include "patcher/numeral.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace brimlow {
namespace {

// Whole numbers written with &H, &O or & stop here.
constexpr std::uint64_t kBasedLimit = 0xFFFF'FFFF;
// Far past the double range; only keeps the exponent's count from overflowing.
constexpr int kExponentLimit = 100'000;

// What each type character admits. Based numerals are never negative and have
// their own upper limit.
struct TypeRule {
    char type;
    bool whole_only;
    double low;
    double high;
    double based_high;
};
constexpr TypeRule kTypeRules[] = {
    {'%', true, -32768.0, 32767.0, 65535.0},
    {'&', true, -2147483648.0, 2147483647.0, 4294967295.0},
    {'!', false, -FLT_MAX, FLT_MAX, FLT_MAX},
    {'#', false, -DBL_MAX, DBL_MAX, DBL_MAX},
};

char upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Walks over the item; past its end it sees NUL, which continues nothing.
class Scanner {
  public:
    explicit Scanner(std::string_view text) : text_(text) {}
    char peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }
    void advance() { ++pos_; }
    void skip_blanks() {
        while (pos_ < text_.size() && is_blank(text_[pos_])) ++pos_;
    }

  private:
    static bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
    std::string_view text_;
    std::size_t pos_ = 0;
};

std::optional<unsigned> digit_value(char c, unsigned base) {
    unsigned value = 0;
    const char u = upper(c);
    if (is_digit(u)) {
        value = static_cast<unsigned>(u - '0');
    } else if (u >= 'A' && u <= 'F') {
        value = static_cast<unsigned>(u - 'A' + 10);
    } else {
        return std::nullopt;
    }
    if (value >= base) return std::nullopt;
    return value;
}

std::optional<Fault> type_fault(char type, bool written_whole, bool based, double value) {
    for (const TypeRule& rule : kTypeRules) {
        if (rule.type != type) continue;
        if (rule.whole_only && !written_whole) return Fault::kTypeMismatch;
        const double high = based ? rule.based_high : rule.high;
        if (value < rule.low || value > high) return Fault::kOverflow;
        return std::nullopt;
    }
    return std::nullopt;  // not a type character: reading just stops
}

Numeral read_based(Scanner& s) {
    unsigned base = 8;
    if (upper(s.peek()) == 'H') {
        base = 16;
        s.advance();
    } else if (upper(s.peek()) == 'O') {
        s.advance();
    }
    std::uint64_t value = 0;
    bool any_digit = false;
    while (const auto digit = digit_value(s.peek(), base)) {
        value = std::min(value * base + *digit, kBasedLimit + 1);
        any_digit = true;
        s.advance();
    }
    if (!any_digit) return {};
    if (value > kBasedLimit) return {0, Fault::kOverflow};
    const auto result = static_cast<double>(value);
    return {result, type_fault(s.peek(), true, true, result)};
}

// The value of the digits `digits` (the first `int_digits` of them before the
// point) times ten to `exponent`; nothing when beyond the double range.
std::optional<double> decimal_value(bool negative, const std::string& digits, int int_digits,
                                    int exponent) {
    const std::size_t first = digits.find_first_not_of('0');
    if (first == std::string::npos) return 0.0;
    const int fraction_digits = static_cast<int>(digits.size()) - int_digits;
    std::string text = negative ? "-" : "";
    text.append(digits, first);
    text += 'e';
    text += std::to_string(exponent - fraction_digits);
    // strtod, not from_chars: the libc++ of the web build has no from_chars for double. The
    // text holds no decimal point, so the locale's does not matter; a result too small for a
    // double comes out as zero or as a tiny number, which gives no ball count all the same.
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (end == text.c_str() + text.size() && std::isfinite(value)) return value;
    // Too large is an overflow; anything else that did not read is zero.
    const int leading_power = int_digits - 1 - static_cast<int>(first) + exponent;
    if (leading_power > 0) return std::nullopt;
    return 0.0;
}

Numeral read_decimal(Scanner& s) {
    bool negative = false;
    if (s.peek() == '+' || s.peek() == '-') {
        negative = s.peek() == '-';
        s.advance();
        s.skip_blanks();
    }
    std::string digits;
    int int_digits = 0;
    bool point = false;
    for (;;) {
        const char c = s.peek();
        if (is_digit(c)) {
            digits += c;
            if (!point) ++int_digits;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            break;
        }
        s.advance();
        s.skip_blanks();
    }
    if (digits.empty()) return {};

    bool has_exponent = false;
    int exponent = 0;
    if (upper(s.peek()) == 'E' || upper(s.peek()) == 'D') {
        has_exponent = true;
        s.advance();
        s.skip_blanks();
        bool exponent_negative = false;
        if (s.peek() == '+' || s.peek() == '-') {
            exponent_negative = s.peek() == '-';
            s.advance();
            s.skip_blanks();
        }
        while (is_digit(s.peek())) {
            exponent = std::min(exponent * 10 + (s.peek() - '0'), kExponentLimit);
            s.advance();
            s.skip_blanks();
        }
        if (exponent_negative) exponent = -exponent;
    }

    const auto value = decimal_value(negative, digits, int_digits, exponent);
    if (!value) return {0, Fault::kOverflow};
    return {*value, type_fault(s.peek(), !point && !has_exponent, false, *value)};
}

}  // namespace

Numeral read_numeral(std::string_view item) {
    Scanner s(item);
    s.skip_blanks();
    if (s.peek() == '&') {
        s.advance();
        return read_based(s);
    }
    return read_decimal(s);
}

}  // namespace brimlow
