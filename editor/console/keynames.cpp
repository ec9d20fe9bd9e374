/*
 * Finds function key names in the text of a screen row and tells which key a given column belongs
 * to. key_legends scans the row from left to right, name_at parses a name at one position, and the
 * label words after it are joined to its range. key_name_on_screen then looks the column up in
 * those ranges. Nothing is kept between calls, so the answer follows what the screen holds at that
 * moment.
 */
#include "console/keynames.hpp"

#include <array>
#include <cstddef>
#include <optional>

#include "console/keys.hpp"

namespace tessaly {

namespace {

// F1 to F12, plain and with each modifier, in the order of kModifiers.
struct FunctionKey {
    // Index 0 is the plain key; index m + 1 belongs to kModifiers[m], so the two orders must
    // change together.
    std::array<int, 4> codes;
};
constexpr FunctionKey kFunctionKeyCodes[] = {
    {{kF1, kShiftF1, kCtrlF1, kAltF1}},     {{kF2, kShiftF2, kCtrlF2, kAltF2}},
    {{kF3, kShiftF3, kCtrlF3, kAltF3}},     {{kF4, kShiftF4, kCtrlF4, kAltF4}},
    {{kF5, kShiftF5, kCtrlF5, kAltF5}},     {{kF6, kShiftF6, kCtrlF6, kAltF6}},
    {{kF7, kShiftF7, kCtrlF7, kAltF7}},     {{kF8, kShiftF8, kCtrlF8, kAltF8}},
    {{kF9, kShiftF9, kCtrlF9, kAltF9}},     {{kF10, kShiftF10, kCtrlF10, kAltF10}},
    {{kF11, kShiftF11, kCtrlF11, kAltF11}}, {{kF12, kShiftF12, kCtrlF12, kAltF12}},
};
constexpr std::string_view kModifiers[] = {"shift-", "ctrl-", "alt-"};

constexpr char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
}

// Only the text is folded to lower case, so the prefix must be given in lower case.
bool starts_with_lower(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (lower(text[i]) != prefix[i]) return false;
    }
    return true;
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// A name must start a word, so the f1 inside "xf1" is not taken for a key.
bool may_precede(std::string_view row, std::size_t at) {
    return at == 0 || row[at - 1] == ' ' || row[at - 1] == '(';
}

bool may_follow(std::string_view row, std::size_t at) {
    if (at == row.size()) return true;
    const char c = row[at];
    return c == ' ' || c == ':' || c == ',' || c == ')';
}

struct Name {
    int key = 0;
    std::size_t end = 0;  // one past its last byte
};

// The key's name that begins at `at`, if one does.
std::optional<Name> name_at(std::string_view row, std::size_t at) {
    // For "<shift-f10>" at 0, the bracket is skipped, modifier becomes 1 and number 10, and the
    // result is kShiftF10 with end 11.
    if (!may_precede(row, at)) return std::nullopt;
    std::size_t i = at;
    const bool bracket = i < row.size() && row[i] == '<';
    if (bracket) ++i;
    std::size_t modifier = 0;
    // One modifier at most is taken: in "ctrl-alt-f1" an "a" follows where the "f" is required, so
    // there is no name.
    for (std::size_t m = 0; m < std::size(kModifiers); ++m) {
        if (starts_with_lower(row.substr(i), kModifiers[m])) {
            modifier = m + 1;
            i += kModifiers[m].size();
            break;
        }
    }
    if (i >= row.size() || lower(row[i]) != 'f') return std::nullopt;
    ++i;
    // 1 to 12, without a leading zero.
    if (i >= row.size() || !is_digit(row[i]) || row[i] == '0') return std::nullopt;
    int number = row[i++] - '0';
    // At most two digits are read, so "f123" yields 12 and then fails in may_follow on the 3.
    if (i < row.size() && is_digit(row[i])) number = number * 10 + (row[i++] - '0');
    if (number > 12) return std::nullopt;
    if (bracket) {
        if (i >= row.size() || row[i] != '>') return std::nullopt;
        ++i;
    }
    if (!may_follow(row, i)) return std::nullopt;
    return Name{kFunctionKeyCodes[number - 1].codes[modifier], i};
}

// A key's name begins at `at`, or after a "(" there: the word at `at` begins another legend.
bool begins_name(std::string_view row, std::size_t at) {
    // The "(" case lets a label end before "(f2)", although the name itself starts one byte later.
    // `at` must lie inside the row.
    return name_at(row, at) || (row[at] == '(' && at + 1 < row.size() && name_at(row, at + 1));
}

}  // namespace

std::vector<KeyLegend> key_legends(std::string_view row) {
    std::vector<KeyLegend> legends;
    std::size_t at = 0;
    while (at < row.size()) {
        const std::optional<Name> name = name_at(row, at);
        if (!name) {
            ++at;
            continue;
        }
        // The rest of its word ("F9:"), then the words after it, one blank apart, until two
        // blanks or another key's name.
        std::size_t end = name->end;
        while (end < row.size() && row[end] != ' ') ++end;
        // Here end is on a blank or at the row's end. Testing end + 1 keeps a trailing blank out
        // of the range and stops the read from passing the end.
        while (end + 1 < row.size() && row[end] == ' ' && row[end + 1] != ' ' &&
               !begins_name(row, end + 1)) {
            std::size_t word = end + 1;
            while (word < row.size() && row[word] != ' ') ++word;
            end = word;
        }
        // Columns count from 1 and last is inclusive, so the exclusive end needs no adjustment:
        // "<f10> DONE" at 0 has end 10 and covers columns 1 to 10.
        legends.push_back({name->key, static_cast<int>(at) + 1, static_cast<int>(end)});
        at = end;
    }
    return legends;
}

int key_name_on_screen(const VirtualScreen& screen, int column, int row) {
    if (column < 1 || column > screen.width() || row < 1 || row > screen.height()) return 0;
    for (const KeyLegend& legend : key_legends(screen.row_text(row))) {
        // The blanks between a label's words belong to its range; a column between two legends
        // matches none and gives 0.
        if (column >= legend.first && column <= legend.last) return legend.key;
    }
    return 0;
}

}  // namespace tessaly
