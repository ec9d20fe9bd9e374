// Home, End, PgUp and PgDn in the unit list and the choosers, and the type chooser's letters;
// the civ list, the form and the number entry keep their meanings.

#include <gtest/gtest.h>

#include "harness.hpp"

namespace screens_test {
namespace {

constexpr int kListCiv = 3;
const int kListX5 = first_slot(kListCiv);

// Civ 3 with `units` units at civ-relative numbers 1.., and types with names that start with
// the same letters in either case.
SaveImage civ3_units(int units) {
    SaveImage img;
    const char* names[kUnitTypes] = {
        "Militia", "phalanx", "Legion",  "Archers",  "Riders",   "Pikemen", "Knights",
        "Catapult", "Galley", "Trireme", "Musketeers", "Cannon", "Cavalry", "Frigate",
        "Ironclad", "Dragoons", "Artillery", "Engineers", "Riflemen", "Alpine", "Partisans",
        "Marines", "Bombers", "Carrier", "Mech Inf", "Armor", "  Howitzer", "Transport"};
    for (int t = 0; t < kUnitTypes; ++t) img.type_name(t, names[t]);
    for (int k = 0; k < units; ++k) img.unit(kListX5 + k, 0, k % 80, k % 50);
    return img;
}

std::vector<int> to_civ(const std::vector<int>& keys) {
    return repeat(kDown, kListCiv - 1) + keys;
}

// Opens the type chooser on civ 3's first unit.
std::vector<int> type_chooser(const std::vector<int>& keys) {
    return to_civ(std::vector<int>{kEnter, kEnter, kEnter} + keys);
}

// The highlighted row of the list whose window starts at `column`, or 0.
TEST(ListKeys, UnitListPagesAndEndOpensTheLastUnit) {
    Harness h(civ3_units(40));
    // Each list row shows x = entry - 1.
    const auto entry_at = [](const VirtualScreen& s, int r) {
        return std::stoi(s.text(41, 3 + r, 3)) + 1;
    };
    const auto chosen = [&](const VirtualScreen& s) { return entry_at(s, highlighted_row(s, 12)); };
    ASSERT_FALSE(h.run(to_civ({kEnter, kPageDown, kDown, kPageDown, kPageDown, kPageUp, kHome,
                               kEnd, kEnter})));
    const std::size_t first = kListCiv;  // the unit list's first wait
    const int want[] = {1, 16, 17, 32, 40, 25, 1, 40};
    const int tops[] = {1, 16, 16, 26, 26, 11, 1, 26};
    for (std::size_t i = 0; i < std::size(want); ++i) {
        EXPECT_EQ(chosen(h.frame(first + i)), want[i]) << i;
        EXPECT_EQ(entry_at(h.frame(first + i), 1), tops[i]) << i;
    }
    EXPECT_EQ(h.s().form.x4, kListX5 + 39);
}

TEST(ListKeys, TypeChooserLettersFindTheNextTypeInEitherCase) {
    Harness h(civ3_units(1));
    // P: phalanx, Pikemen, Partisans, then round to phalanx; r: Riders; a blank or a digit
    // finds nothing, nor a letter no name starts with; h: the name starting with blanks is
    // passed over.
    ASSERT_FALSE(h.run(type_chooser({'P', 'p', 'P', 'p', 'r', ' ', '7', 'h', 'x', kEnter})));
    const std::size_t first = kListCiv + 2;  // the chooser's first wait
    const auto name = [&](std::size_t w) {
        const VirtualScreen& s = h.frame(first + w);
        return trimmed(s, 25, 3 + highlighted_row(s, 25), 39);
    };
    const char* want[] = {"Militia", "phalanx", "Pikemen", "Partisans", "phalanx",
                          "Riders",  "Riders",  "Riders",  "Riders",    "Riders"};
    for (std::size_t w = 0; w < std::size(want); ++w) EXPECT_EQ(name(w), want[w]) << w;
    EXPECT_EQ(h.unit(kListX5)[kUnitTypeByte], 4);
}

// A letter scrolls the list no further than it takes to show the type it finds, down or, round
// the end, back up.
TEST(ListKeys, TypeChooserLetterScrollsToShowTheTypeFound) {
    Harness h(civ3_units(1));
    ASSERT_FALSE(h.run(type_chooser({'T', 'T', 'm', 'm', 'a', kEnter})));
    const std::size_t first = kListCiv + 2;
    struct View {
        const char* top;
        int row;
    };
    const View want[] = {{"Militia", 10}, {"Frigate", 15}, {"Militia", 1}, {"Militia", 11},
                         {"Legion", 15}};
    for (std::size_t i = 0; i < std::size(want); ++i) {
        const VirtualScreen& s = h.frame(first + 1 + i);
        EXPECT_EQ(trimmed(s, 25, 4, 39), want[i].top) << i;
        EXPECT_EQ(highlighted_row(s, 25), want[i].row) << i;
    }
    EXPECT_EQ(h.unit(kListX5)[kUnitTypeByte], 16);  // Artillery
}

TEST(ListKeys, ChoosersPage) {
    Harness h(civ3_units(1));
    ASSERT_FALSE(h.run(type_chooser({kEnd, kPageUp, kHome, kPageDown, kEnter})));
    EXPECT_EQ(h.unit(kListX5)[kUnitTypeByte], 15);

    SaveImage img = civ3_units(1);
    for (int c = 0; c < 20; ++c)
        img.city(c, c, c, kListCiv - 1, c).city_name(c, "City" + std::to_string(c));
    Harness cities(img);
    ASSERT_FALSE(cities.run(to_civ({kEnter, kEnter, kTab, kEnter, kEnd, kEnter})));
    EXPECT_EQ(cities.unit(kListX5)[kUnitHomeByte], 19);
    Harness home(img);
    ASSERT_FALSE(home.run(to_civ({kEnter, kEnter, kTab, kEnter, kPageDown, kEnd, kHome, kEnter})));
    EXPECT_EQ(home.unit(kListX5)[kUnitHomeByte], kNoHomeCity);
}

// Where these keys mean nothing they stay keys like any other: the civ list redraws, the
// form keeps its focus, a letter in the home city chooser and a number entry change nothing.
TEST(ListKeys, OtherScreensKeepTheirMeanings) {
    Harness civs(civ3_units(1));
    ASSERT_FALSE(civs.run({kDown, kEnd, kPageDown, kHome, kPageUp}));
    for (std::size_t w = 1; w < civs.waits(); ++w) EXPECT_EQ(civs.frame(w).at(12, 7).attr, kHighAttr);

    SaveImage img = civ3_units(1);
    img.city(0, 1, 1, kListCiv - 1, 0).city_name(0, "Nordby");
    Harness h(img);
    ASSERT_FALSE(h.run(to_civ({kEnter, kEnter, kHome, kEnd, kPageDown, 'n', kTab, kEnter, 'N',
                               kEnter, kTab, '4', kHome, kEnd, kPageUp, kPageDown, '2', kEnter})));
    EXPECT_EQ(h.unit(kListX5)[kUnitTypeByte], 0);
    EXPECT_EQ(h.unit(kListX5)[kUnitHomeByte], kNoHomeCity);  // "none" stayed highlighted
    EXPECT_EQ(h.unit(kListX5)[kUnitXByte], 42);
}

}  // namespace
}  // namespace screens_test
