/*
 * Plays keys into the unit form and checks its two pop-up lists, the one of unit types and the one
 * of home cities. Each test builds a save, runs it through a Harness, then reads the recorded
 * screens and the tables the keys changed. There is one frame for each wait for a key, so a frame
 * is found by counting back from the end: waits() - 2 is the screen the last key was pressed on,
 * and last() the one it led to. Taking a type must also keep the civ's unit counters in step,
 * while taking a city writes the unit's home byte.
 */
#include <gtest/gtest.h>

#include "harness.hpp"

namespace screens_test {
namespace {

constexpr int kChooserCiv = 2;
// The civ's first unit slot. Entry 1 of its unit list is this slot and entry 2 the next, which is
// how the open_form calls match the slots checked afterwards.
const int kChooserX5 = first_slot(kChooserCiv);

SaveImage typed_units() {
    SaveImage img;
    for (int t = 0; t < kUnitTypes; ++t) img.type_name(t, "Type" + std::to_string(t));
    for (int c = 1; c <= kCivCount; ++c) {
        // Values run from 20 to 187, so they fit a byte and none can wrap below zero when a test
        // lowers it by one.
        for (int t = 0; t < kUnitTypes; ++t)
            img.counter(c, t, static_cast<std::uint8_t>(c * 20 + t));
    }
    img.unit(kChooserX5, 2, 4, 4).unit(kChooserX5 + 1, 5, 5, 5);
    return img;
}

// Opens the form on civ 2's unit list entry `entry`, then plays `keys`.
// Row r of the type chooser, columns 25 to 39.
std::string type_row(const VirtualScreen& s, int r) {
    return trimmed(s, 25, 3 + r, 39);
}
// Row r of the home city chooser, columns 25 to 54.
std::string city_row(const VirtualScreen& s, int r) {
    return trimmed(s, 25, 3 + r, 54);
}

TEST(TypeChooser, OpensOnTheFirstTypeAndEnterTakesIt) {
    Harness h(typed_units());
    // Taken before the run, since the keys change the tables and the expected counters are worked
    // out from the old ones.
    const auto counters = counters_of(h.t());
    ASSERT_FALSE(h.run(open_form(2, {kEnter, kEnter})));
    const VirtualScreen& s = h.frame(h.waits() - 2);  // the chooser, before its Enter
    for (int r = 1; r <= 15; ++r) EXPECT_EQ(type_row(s, r), "Type" + std::to_string(r - 1));
    EXPECT_TRUE(row_attr(s, 4, 25, 39, kHighAttr));
    EXPECT_TRUE(row_attr(s, 5, 25, 39, kRowAttr));
    EXPECT_TRUE(row_attr(s, 18, 25, 39, kRowAttr));
    // Columns 24 and 40 lie just outside the window, so these two checks pin its edges at 25 and
    // 39.
    EXPECT_EQ(s.at(24, 4).attr, kFormAttr);
    EXPECT_EQ(s.at(40, 4).attr, kFormAttr);
    EXPECT_TRUE(s.cursor_hidden());

    EXPECT_EQ(h.unit(kChooserX5 + 1)[kUnitTypeByte], 0);
    EXPECT_EQ(h.unit(kChooserX5 + 1)[kUnitFlagByte], 6);
    auto expected = counters;
    // A type's counter sits at byte twice its number: the unit goes from type 5 to type 0, so byte
    // 10 loses one and byte 0 gains one.
    expected[kChooserCiv][10] = counters[kChooserCiv][10] - 1;
    expected[kChooserCiv][0] = counters[kChooserCiv][0] + 1;
    EXPECT_EQ(counters_of(h.t()), expected);

    // Back in the form: the chooser's window is light grey where no field covers it, and the
    // type field shows the new type, focused.
    const VirtualScreen& form = h.last();
    EXPECT_EQ(form.text(14, 6, 14), "Type0         ");
    EXPECT_TRUE(row_attr(form, 6, 14, 27, kFocusAttr));
    for (int row = 4; row <= 18; ++row) {
        // The type field on row 6 and the home city field on row 8 reach into columns 25 to 27, so
        // these rows are not plain form colour.
        if (row == 6 || row == 8) continue;
        EXPECT_TRUE(row_attr(form, row, 25, 39, kFormAttr)) << row;
    }
    EXPECT_EQ(h.s().pos1, 2);  // the unit list's row again
}

// Thirty Downs are more than the 27 steps from Type0 to Type27, so the highlight must stop at the
// end. The 15 rows then show Type13 to Type27.
TEST(TypeChooser, ScrolledDownTheLastEntryGives27) {
    Harness h(typed_units());
    ASSERT_FALSE(
        h.run(open_form(1, std::vector<int>{kEnter} + repeat(kDown, 30) + std::vector<int>{kF10})));
    const VirtualScreen& s = h.frame(h.waits() - 2);
    for (int r = 1; r <= 15; ++r) EXPECT_EQ(type_row(s, r), "Type" + std::to_string(12 + r));
    EXPECT_TRUE(row_attr(s, 18, 25, 39, kHighAttr));
    EXPECT_EQ(h.unit(kChooserX5)[kUnitTypeByte], 27);
    // F10 took the entry and was read through keyin.
    EXPECT_EQ(h.s().c1, kF10);
}

// Two Downs from Type0 land on Type2, which the unit already has, so its counter must end where it
// began.
TEST(TypeChooser, OwnTypeKeepsTheCounters) {
    Harness h(typed_units());
    const auto counters = counters_of(h.t());
    ASSERT_FALSE(h.run(open_form(1, {kEnter, kDown, kDown, kEscape, 'x', kEnter})));
    EXPECT_EQ(h.unit(kChooserX5)[kUnitTypeByte], 2);
    EXPECT_EQ(h.unit(kChooserX5)[kUnitFlagByte], 6);
    EXPECT_EQ(counters_of(h.t()), counters);
}

TEST(TypeChooser, TwoToFiveChangesCounterBytes4And10Only) {
    Harness h(typed_units());
    const auto counters = counters_of(h.t());
    // Five Downs, one Up and one Down end on Type5, so Up is tried on the way.
    ASSERT_FALSE(
        h.run(open_form(1, {kEnter, kDown, kDown, kDown, kDown, kDown, kUp, kDown, kEnter})));
    EXPECT_EQ(h.unit(kChooserX5)[kUnitTypeByte], 5);
    for (int c = 1; c <= kCivCount; ++c) {
        // Going through single bytes of all civs also catches a change to the odd bytes between
        // the counters or to another civ's grid.
        for (int b = 0; b < 56; ++b) {
            int want = counters[c][b];
            if (c == kChooserCiv && b == 4) want -= 1;
            if (c == kChooserCiv && b == 10) want += 1;
            EXPECT_EQ(h.t().grids[c].grid[b], want) << c << " " << b;
        }
    }
}

TEST(TypeChooser, DamagedTypeHasNoCounterToLower) {
    SaveImage img = typed_units();
    // Type 200 is past the last type, and twice 200 would point far beyond the 56 counter bytes.
    // Only the new type's counter, byte 2 for type 1, may change.
    img.unit(kChooserX5, 200, 4, 4);
    Harness h(img);
    const auto counters = counters_of(h.t());
    ASSERT_FALSE(h.run(open_form(1, {kEnter, kDown, kEnter})));
    EXPECT_EQ(h.unit(kChooserX5)[kUnitTypeByte], 1);
    auto expected = counters;
    expected[kChooserCiv][2] = counters[kChooserCiv][2] + 1;
    EXPECT_EQ(counters_of(h.t()), expected);
}

// Cities: record k (0-based) = city k + 1. Civ 2 (owner 1) holds cities 3 and 6; others
// belong to civ 3; city 5 is marked empty although owned by civ 2.
SaveImage with_cities() {
    SaveImage img = typed_units();
    img.city(2, 11, 12, 1, 30).city_name(30, "Ostmark");
    img.city(5, 79, 49, 1, 31).city_name(31, "Kingsbridgend");
    // Neither list may show this city, so a chooser that went by owner alone would fail the checks
    // for a blank row after the last entry.
    img.city(4, 1, 1, 1, 32, false);
    // Added last but stored in record 0, so it comes first in the Alt-A list, which follows record
    // order.
    img.city(0, 7, 8, 2, 33).city_name(33, "Tarrow");
    img.unit(kChooserX5, 2, 4, 4, 2);
    return img;
}

TEST(CityChooser, EnterOffersNoneAndTheCivsCities) {
    Harness h(with_cities());
    ASSERT_FALSE(h.run(open_form(1, {kTab, kEnter, kDown, kEnter})));
    const VirtualScreen& s = h.frame(h.waits() - 3);  // the chooser on opening
    EXPECT_EQ(city_row(s, 1), "none");
    EXPECT_EQ(city_row(s, 2), "Ostmark 11 12");
    EXPECT_EQ(city_row(s, 3), "Kingsbridgend 79 49");
    EXPECT_EQ(city_row(s, 4), "");
    // The highlight starts on "none" even though the unit's home is city 3.
    EXPECT_TRUE(row_attr(s, 4, 25, 54, kHighAttr));
    EXPECT_TRUE(row_attr(s, 5, 25, 54, kRowAttr));
    // Rows beyond the entries: the cleared window's blue.
    EXPECT_TRUE(row_attr(s, 7, 25, 54, kRowAttr));
    EXPECT_TRUE(row_attr(s, 18, 25, 54, kRowAttr));
    EXPECT_EQ(s.at(55, 10).attr, kFormAttr);
    // Down and Enter: city 3 stores 2.
    EXPECT_EQ(h.unit(kChooserX5)[kUnitHomeByte], 2);
    const VirtualScreen& form = h.last();
    EXPECT_EQ(form.text(14, 8, 13), "Ostmark      ");
    EXPECT_TRUE(row_attr(form, 8, 14, 26, kFocusAttr));
    EXPECT_TRUE(row_attr(form, 10, 25, 54, kFormAttr));
    EXPECT_TRUE(row_attr(form, 4, 25, 54, kFormAttr));
}

// Because the list opens on "none", a second Enter with no move replaces the home city the unit
// had.
TEST(CityChooser, EnterAtOnceClearsTheHomeCity) {
    Harness h(with_cities());
    ASSERT_FALSE(h.run(open_form(1, {kTab, kEnter, kEnter})));
    EXPECT_EQ(h.unit(kChooserX5)[kUnitHomeByte], kNoHomeCity);
    EXPECT_EQ(h.last().text(14, 8, 13), "none         ");
}

TEST(CityChooser, AltAOffersEveryCityAndALaterEnterOnlyTheCivs) {
    Harness h(with_cities());
    ASSERT_FALSE(h.run(open_form(1, {kTab, kAltA, kDown, kF10, kEnter, 'x'})));
    // Four keys follow Alt-A, so five back from the end is the list as it opened.
    const VirtualScreen& all = h.frame(h.waits() - 5);
    EXPECT_EQ(city_row(all, 1), "none");
    EXPECT_EQ(city_row(all, 2), "Tarrow 7 8");
    EXPECT_EQ(city_row(all, 3), "Ostmark 11 12");
    EXPECT_EQ(city_row(all, 4), "Kingsbridgend 79 49");
    EXPECT_EQ(city_row(all, 5), "");
    EXPECT_EQ(h.unit(kChooserX5)[kUnitHomeByte], 0);  // city 1, of civ 3
    EXPECT_EQ(h.s().chooser.cit1, 0);
    // Focus stays on the home city field after F10, so Enter opens the list again without a Tab,
    // and 'x' leaves it open for this last frame.
    const VirtualScreen& own = h.last();
    EXPECT_EQ(city_row(own, 2), "Ostmark 11 12");
    EXPECT_EQ(city_row(own, 4), "");
    // Counts "none" as well as the civ's two cities.
    EXPECT_EQ(h.s().chooser.cta, 3);
}

TEST(CityChooser, EveryCityScrollsTo115To129) {
    SaveImage img = typed_units();
    for (int k = 0; k < 128; ++k) {
        img.city(k, k % 80, k % 50, k % 8, k).city_name(k, "C" + std::to_string(k + 1));
    }
    Harness h(img);
    // 140 Downs overshoot the 128 steps from "none" to the last city. The window ends on cities
    // 114 to 128, and the bottom row reads "C128 47 27", from record 127: 127 % 80 and 127 % 50.
    ASSERT_FALSE(h.run(open_form(
        1, std::vector<int>{kTab, kAltA} + repeat(kDown, 140) + std::vector<int>{kEnter})));
    const VirtualScreen& s = h.frame(h.waits() - 2);
    for (int r = 1; r <= 15; ++r) {
        const int city = 113 + r;  // entry 114 + r - 1 holds city 113 + r
        const int k = city - 1;
        EXPECT_EQ(city_row(s, r), "C" + std::to_string(city) + " " + std::to_string(k % 80) + " " +
                                      std::to_string(k % 50));
    }
    EXPECT_EQ(h.s().chooser.cta, 129);
    EXPECT_EQ(h.unit(kChooserX5)[kUnitHomeByte], 127);

    // Down once from "none": city 1 stores 0.
    Harness h1(img);
    ASSERT_FALSE(h1.run(open_form(1, {kTab, kAltA, kDown, kEnter})));
    // Home byte 0 is a real city, not the mark for no home, so the first city must not be mistaken
    // for "none".
    EXPECT_EQ(h1.unit(kChooserX5)[kUnitHomeByte], 0);
}

}  // namespace
}  // namespace screens_test
