// The keys' names found in the text of a row, as the screens draw their legends.

#include "console/keynames.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "console/keys.hpp"

namespace tessaly {
namespace {

using namespace std::literals;

struct LegendRow {
    std::string_view text;
    std::vector<KeyLegend> legends;
};

// clang-format off
const LegendRow kLegendRows[] = {
    // The screens' own legends.
    {"       <f10> DONE   <f2> ADD   <f6> MAP"sv, {{kF10, 8, 17}, {kF2, 21, 28}, {kF6, 32, 39}}},
    {"       <f1> delete   <f3> delete group <f5> dup "sv,
     {{kF1, 8, 18}, {kF3, 22, 38}, {kF5, 40, 47}}},
    {"       f4 DONE"sv, {{kF4, 8, 14}}},
    // Upper case, a name ending in a colon, combinations, and a name that ends the row.
    {"DELETED 3 RIFLES: F9 UNDOES"sv, {{kF9, 19, 27}}},
    {"F9: undo, Shift-F9: redo"sv, {{kF9, 1, 9}, {kShiftF9, 11, 24}}},
    {"<ctrl-f3> <ALT-F12> (F11)"sv, {{kCtrlF3, 1, 9}, {kAltF12, 11, 19}, {kF11, 22, 25}}},
    {"press F12"sv, {{kF12, 7, 9}}},
    // No key's name: inside a word, a file name, no such key, an unclosed bracket.
    {"OFF1 F1X XF1 F10.sav f0 F01 F13 F123 <f1 f1> -F2 Shift-G <>"sv, {}},
    {""sv, {}},
};
// clang-format on

TEST(KeyNames, LegendsOfARow) {
    for (const LegendRow& row : kLegendRows) {
        EXPECT_EQ(key_legends(row.text), row.legends) << row.text;
    }
}

TEST(KeyNames, OnTheScreen) {
    VirtualScreen screen;
    const auto write = [&](int column, std::string_view text) {
        for (const char c : text) screen.at(column++, 25).ch = static_cast<std::uint8_t>(c);
    };
    write(1, std::string(80, 'x'));
    write(60, " <f10> DONE  ");
    write(75, "<f2>");  // after an x: no name
    EXPECT_EQ(key_name_on_screen(screen, 61, 25), kF10);
    EXPECT_EQ(key_name_on_screen(screen, 70, 25), kF10);
    EXPECT_EQ(key_name_on_screen(screen, 60, 25), 0);
    EXPECT_EQ(key_name_on_screen(screen, 71, 25), 0);
    EXPECT_EQ(key_name_on_screen(screen, 76, 25), 0);
    EXPECT_EQ(key_name_on_screen(screen, 61, 24), 0);
    // Off the screen: nothing, and nothing read outside it.
    EXPECT_EQ(key_name_on_screen(screen, 81, 25), 0);
    EXPECT_EQ(key_name_on_screen(screen, 61, 26), 0);
    EXPECT_EQ(key_name_on_screen(screen, 0, 1), 0);
}

}  // namespace
}  // namespace tessaly
