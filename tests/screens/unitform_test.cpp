#include <gtest/gtest.h>

#include "harness.hpp"

namespace screens_test {
namespace {

constexpr int kFormCiv = 2;
const int kFormX5 = first_slot(kFormCiv);

// Civ 2 with units at civ-relative numbers 1.. of the given types, each at (k, k).
SaveImage civ2_units(std::initializer_list<int> types) {
    SaveImage img;
    img.type_name(0, "Militia").type_name(3, "Riders").type_name(6, "Galley");
    img.city(4, 9, 9, kFormCiv - 1, 2).city_name(2, "Veldhaven");
    int k = 0;
    for (int type : types) {
        ++k;
        img.unit(kFormX5 + k - 1, type, k, k, 4);
    }
    for (int t = 0; t < kUnitTypes; ++t)
        img.counter(kFormCiv, t, static_cast<std::uint8_t>(10 + t));
    return img;
}

// Which field has the focus on a frame of the form: the one drawn white on black (0 for none,
// -1 for more than one).
FormField focus(const VirtualScreen& s) {
    const int rows[] = {6, 8, 10, 12, 14};
    int found = 0;
    for (int f = 1; f <= 5; ++f) {
        if (s.at(14, rows[f - 1]).attr == kFocusAttr) found = found == 0 ? f : -1;
    }
    return static_cast<FormField>(found);
}

TEST(UnitForm, OpensWithLabelsFieldsAndFocusOnType) {
    Harness h(civ2_units({3, 0}));
    ASSERT_FALSE(h.run(open_form(1, {})));
    const VirtualScreen& s = h.last();
    EXPECT_EQ(s.text(8, 6, 6), "UNIT: ");
    EXPECT_EQ(s.text(8, 8, 6), " BASE:");
    EXPECT_EQ(s.text(8, 10, 6), " X  PO");
    EXPECT_EQ(s.text(8, 12, 6), " Y POS");
    EXPECT_EQ(s.text(8, 20, 41), "<f1> delete   <f3> delete group <f5> dup ");
    EXPECT_TRUE(row_attr(s, 20, 1, 80, kFormAttr));
    EXPECT_TRUE(row_attr(s, 6, 1, 13, kFormAttr));
    // The fields cover columns 14 and 15 of their labels.
    EXPECT_EQ(s.text(14, 6, 14), "Riders        ");
    EXPECT_TRUE(row_attr(s, 6, 14, 27, kFocusAttr));
    EXPECT_EQ(s.text(14, 8, 13), "Veldhaven    ");
    EXPECT_TRUE(row_attr(s, 8, 14, 26, kFieldAttr));
    EXPECT_EQ(s.text(14, 10, 2), "1 ");
    EXPECT_TRUE(row_attr(s, 10, 14, 15, kFieldAttr));
    EXPECT_EQ(s.text(14, 12, 2), "1 ");
    EXPECT_EQ(s.text(14, 14, 4), "DONE");
    EXPECT_TRUE(row_attr(s, 14, 14, 17, kFieldAttr));
    EXPECT_TRUE(row_attr(s, 18, 1, 80, kFormAttr));
    // The Enter that opened the form did not open the type chooser.
    EXPECT_TRUE(row_attr(s, 4, 25, 39, kFormAttr));
    EXPECT_EQ(h.s().form.field, FormField::type);
}

TEST(UnitForm, FocusOrderWrapsBothWays) {
    struct Case {
        std::vector<int> keys;
        FormField field;
    };
    using F = FormField;
    const Case cases[] = {
        {{kTab}, F::home},
        {{kDown, kDown}, F::x},
        {{kTab, kTab, kTab}, F::y},
        {{kTab, kDown, kTab, kDown}, F::done},
        {repeat(kTab, 5), F::type},
        {{kShiftTab}, F::done},
        {{kUp}, F::done},
        {{kUp, kUp}, F::y},
        {{kUp, kShiftTab, kUp, kShiftTab, kUp}, F::type},
        {{kTab, kUp}, F::type},
    };
    for (const Case& c : cases) {
        Harness h(civ2_units({0}));
        ASSERT_FALSE(h.run(open_form(1, c.keys)));
        EXPECT_EQ(h.s().form.field, c.field);
        EXPECT_EQ(focus(h.last()), c.field);
    }
}

TEST(UnitForm, KeysActOnlyOnTheirFields) {
    // Enter on X and Y, digits on type, home city and DONE, Alt-A off the home city field,
    // and keys the form does not use: nothing changes, no chooser opens.
    const std::vector<int> keys = {'5',   kAltA, kTab, '7',   kTab, kEnter, kAltA, kTab, kEnter,
                                   kAltA, kTab,  '3',  kAltA, kF4,  kF2,    kF10,  'a',  kEscape};
    Harness h(civ2_units({3}));
    const auto before = h.unit(kFormX5);
    ASSERT_FALSE(h.run(open_form(1, keys)));
    auto expected = before;
    expected[kUnitMarkByte] = kOpenedMark;
    EXPECT_EQ(h.unit(kFormX5), expected);
    EXPECT_EQ(h.s().form.field, FormField::done);
    for (std::size_t w = h.waits() - keys.size(); w < h.waits(); ++w) {
        EXPECT_TRUE(row_attr(h.frame(w), 4, 25, 54, kFormAttr)) << w;
        EXPECT_EQ(h.frame(w).text(14, 10, 2), "1 ") << w;
    }
}

TEST(UnitForm, XEntryRefusesOffTheMapAndStartsAgainFromZero) {
    Harness h(civ2_units({0}));
    ASSERT_FALSE(h.run(open_form(1, {kTab, kTab, '8', '5', kEnter, '7', '9', kEnter})));
    const std::size_t w = h.waits() - 1;
    EXPECT_EQ(h.unit(kFormX5)[kUnitXByte], 79);
    // After 85 was refused, the new entry showed 0 in the focused field.
    EXPECT_EQ(h.frame(w - 3).text(14, 10, 2), "0 ");
    EXPECT_TRUE(row_attr(h.frame(w - 3), 10, 14, 15, kFocusAttr));
    EXPECT_EQ(h.frame(w - 1).text(14, 10, 2), "79");
    EXPECT_EQ(h.last().text(14, 10, 2), "79");
    EXPECT_TRUE(h.last().cursor_hidden());

    Harness h2(civ2_units({0}));
    ASSERT_FALSE(h2.run(open_form(1, {kTab, kTab, '7', '5', kEnter})));
    EXPECT_EQ(h2.unit(kFormX5)[kUnitXByte], 75);
    EXPECT_EQ(h2.frame(h2.waits() - 3).text(14, 10, 2), "7 ");
}

TEST(UnitForm, YTakes49AndRefuses50) {
    Harness h(civ2_units({0}));
    ASSERT_FALSE(h.run(open_form(1, {kUp, kUp, '5', '0', kEnter, '4', '9', kEnter})));
    EXPECT_EQ(h.unit(kFormX5)[kUnitYByte], 49);
    EXPECT_EQ(h.unit(kFormX5)[kUnitXByte], 1);
    EXPECT_EQ(h.frame(h.waits() - 4).text(14, 12, 2), "0 ");
}

TEST(UnitForm, StoredOffMapValuesShowWholeAndAnEntryStartsFromZero) {
    SaveImage img = civ2_units({});
    img.unit(kFormX5, 0, 200, 255);
    Harness h(img);
    ASSERT_FALSE(h.run(open_form(1, {kTab, kTab, '3', '4', kEnter})));
    // Numbers go through standard output, which knows no window: the last digit stands in
    // the column after the field, in the form's colours.
    for (const std::size_t wait : {3, 5}) {
        const VirtualScreen& s = h.frame(wait);
        EXPECT_EQ(s.text(14, 10, 3), "200") << wait;
        EXPECT_EQ(s.text(14, 12, 3), "255") << wait;
        EXPECT_EQ(s.at(16, 10).attr, kFormAttr) << wait;
        EXPECT_EQ(s.at(16, 12).attr, kFormAttr) << wait;
    }
    EXPECT_EQ(h.frame(3).at(14, 10).attr, kFieldAttr);
    EXPECT_EQ(h.frame(5).at(14, 10).attr, kFocusAttr);
    // The digit "3" starts the entry from 0, and no digit of 200 stays beside it or the
    // value stored.
    EXPECT_EQ(h.frame(6).text(14, 10, 3), "0  ");
    EXPECT_EQ(h.unit(kFormX5)[kUnitXByte], 4);
    EXPECT_EQ(h.last().text(14, 10, 3), "4  ");
    EXPECT_TRUE(row_attr(h.last(), 10, 16, 80, kFormAttr));
    EXPECT_EQ(h.last().text(14, 12, 3), "255");
}

TEST(UnitForm, OccupiedSquareWarnsAndMovesTheFocusToX) {
    SaveImage img = civ2_units({0});
    img.unit(first_slot(3), 0, 30, 7);  // a civ 3 unit at (30, 7)
    img.unit(kFormX5 + 1, 0, 31, 7);    // a civ 2 unit at (31, 7)
    Harness h(img);
    // Y to 7 first: (1, 7) is free. Then X to 31 (own civ), then X to 30 (civ 3).
    ASSERT_FALSE(
        h.run(open_form(1, {kUp, kUp, '7', kEnter, kUp, '3', '1', kEnter, '3', '0', kEnter, kUp})));
    const std::size_t end = h.waits() - 1;
    const std::string warning = "** POSITION MAY BE OCCUPIED BY ANOTHER CIV **";
    // Free and own squares: the row stays blank and the focus stays.
    EXPECT_EQ(trimmed(h.frame(end - 8), 1, 18, 80), "");
    EXPECT_EQ(focus(h.frame(end - 8)), FormField::y);
    EXPECT_TRUE(row_attr(h.frame(end - 4), 18, 1, 80, kFormAttr));
    // Another civ's unit: the warning in white on black, the focus on X.
    const VirtualScreen& warned = h.frame(end - 1);
    EXPECT_EQ(warned.text(14, 18, 47), warning + "  ");
    EXPECT_TRUE(row_attr(warned, 18, 14, 60, kFocusAttr));
    EXPECT_EQ(h.s().form.field, FormField::home);  // X, then Up
    EXPECT_EQ(focus(h.last()), FormField::home);
    // The warning stays until the next check.
    EXPECT_EQ(h.last().text(14, 18, 45), warning);
}

TEST(UnitForm, GridKeepsTheMarksOfItsBuild) {
    // Civ 2 at (10, 10), civ 3 elsewhere; (20, 20) unmarked at load.
    SaveImage img;
    img.unit(kFormX5, 0, 10, 10).unit(first_slot(3), 0, 5, 5);
    Harness h(img);
    const std::vector<int> move_to_20 = {kTab, kTab, '2', '0', kEnter, kTab, '2', '0', kEnter};
    // Civ 2's unit to (20, 20); then civ 3's unit to (20, 20), then to (10, 10).
    ASSERT_FALSE(h.run(std::vector<int>{kDown, kEnter, kEnter} + move_to_20 +
                       std::vector<int>{kTab, kEnter, kF4, kDown, kEnter, kEnter} + move_to_20 +
                       std::vector<int>{kUp, '1', '0', kEnter, kTab, '1', '0', kEnter}));
    const std::size_t end = h.waits() - 1;
    EXPECT_EQ(h.unit(kFormX5)[kUnitXByte], 20);
    EXPECT_EQ(h.unit(first_slot(3))[kUnitXByte], 10);
    EXPECT_EQ(h.unit(first_slot(3))[kUnitYByte], 10);
    // At (20, 20): no warning, although civ 2's unit stands there now; nor at (10, 20).
    EXPECT_EQ(trimmed(h.frame(end - 8), 1, 18, 80), "");
    EXPECT_EQ(trimmed(h.frame(end - 4), 1, 18, 80), "");
    // At (10, 10): the old mark of civ 2 warns.
    EXPECT_EQ(trimmed(h.frame(end), 1, 18, 80),
              "             ** POSITION MAY BE OCCUPIED BY ANOTHER CIV **");
}

TEST(UnitForm, CitySquaresWarnInBothGridEncodings) {
    // A city of civ 3 at (40, 40) and one of civ 2 at (41, 41).
    SaveImage img;
    img.unit(kFormX5, 0, 1, 40).city(0, 40, 40, 2, 0).city(1, 41, 41, 1, 0);
    const std::vector<int> to_x40 = {kTab, kTab, '4', '0', kEnter};
    const std::vector<int> to_41 = {kTab, kTab, '4', '1', kEnter, kTab, '4', '1', kEnter};
    const std::vector<int> done_and_back = {kTab, kTab, kEnter, kF4};
    const std::vector<int> form = {kDown, kEnter, kEnter};
    const std::vector<int> form_again = {kEnter, kEnter};  // civ 2 is still highlighted
    for (bool after_map : {false, true}) {
        Harness h(img);
        const std::vector<int> start = after_map ? std::vector<int>{kF6, 'q'} : std::vector<int>{};
        ASSERT_FALSE(h.run(start + form + to_x40 + done_and_back + form_again + to_41));
        EXPECT_EQ(h.t().world[40][40], after_map ? 30 : 300);
        const std::size_t end = h.waits() - 1;
        // Civ 3's city warns; civ 2's own city does not.
        EXPECT_TRUE(row_attr(h.frame(end - 15), 18, 14, 60, kFocusAttr)) << after_map;
        EXPECT_TRUE(row_attr(h.frame(end), 18, 14, 60, kFormAttr)) << after_map;
    }
}

// Cities of every kind of owner byte, civs' and none's, warn every unit of another civ: a
// unit of each civ is moved onto each city in turn, in the grid of the load and in the map's.
TEST(UnitForm, EveryCityOfAnotherCivWarnsBeforeAndAfterTheMap) {
    const int owners[] = {0, 7, 8, 9, 19, 79, 254};
    const int n = static_cast<int>(std::size(owners));
    SaveImage img;
    for (int i = 0; i < n; ++i) img.city(i, 10 + i, 20, owners[i], 0);
    for (int civ = 1; civ <= kCivCount; ++civ) img.unit(first_slot(civ), 0, 1, 20);
    for (bool after_map : {false, true}) {
        for (int civ = 1; civ <= kCivCount; ++civ) {
            Harness h(img);
            std::vector<int> keys = after_map ? std::vector<int>{kF6, 'q'} : std::vector<int>{};
            keys = keys + repeat(kDown, civ - 1) + std::vector<int>{kEnter, kEnter, kTab, kTab};
            const std::size_t first = keys.size();
            for (int i = 0; i < n; ++i) keys = keys + std::vector<int>{'1', '0' + i, kEnter};
            ASSERT_FALSE(h.run(keys));
            for (int i = 0; i < n; ++i) {
                const bool warns = owners[i] + 1 != civ;
                const VirtualScreen& f = h.frame(first + 3 * static_cast<std::size_t>(i) + 3);
                EXPECT_EQ(f.text(14, 10, 2), std::to_string(10 + i));
                EXPECT_TRUE(row_attr(f, 18, 14, 60, warns ? kFocusAttr : kFormAttr))
                    << "owner " << owners[i] << ", civ " << civ << ", after the map " << after_map;
            }
        }
    }
}

TEST(UnitForm, OffMapCoordinateFromTheFileKeepsTheCheckSilent) {
    SaveImage img;
    img.unit(kFormX5, 0, 3, 200).unit(first_slot(5), 0, 9, 49);  // civ 5 at (9, 49)
    Harness h(img);
    ASSERT_FALSE(h.run(open_form(1, {kTab, kTab, '9', kEnter})));
    EXPECT_EQ(h.unit(kFormX5)[kUnitXByte], 9);
    EXPECT_TRUE(row_attr(h.last(), 18, 1, 80, kFormAttr));
    EXPECT_EQ(h.s().form.field, FormField::x);
}

TEST(UnitForm, F1DeletesTheUnitAndItsCount) {
    Harness h(civ2_units({3, 3}));
    ASSERT_FALSE(h.run(open_form(2, {kTab, kF1})));
    EXPECT_EQ(h.unit(kFormX5 + 1)[kUnitTypeByte], kEmptyType);
    EXPECT_EQ(h.unit(kFormX5 + 1)[kUnitXByte], 2);  // the other bytes stay
    EXPECT_EQ(h.counter(kFormCiv, 3), 12);
    EXPECT_EQ(h.unit(kFormX5)[kUnitTypeByte], 3);
    // Back on the rebuilt unit list, with one row.
    EXPECT_EQ(trimmed(h.last(), 1, 2, 80), "       Edit military units for   1");
    EXPECT_EQ(h.s().form.field, FormField::done);
}

TEST(UnitForm, F3DeletesTheCivsUnitsOfTheType) {
    SaveImage img = civ2_units({6, 0, 6, 3, 6});
    img.unit(first_slot(3), 6, 1, 1);
    Harness h(img);
    const auto other = counters_of(h.t());
    ASSERT_FALSE(h.run(open_form(3, {kF3})));
    for (int k : {1, 3, 5}) EXPECT_EQ(h.unit(kFormX5 + k - 1)[kUnitTypeByte], kEmptyType) << k;
    EXPECT_EQ(h.unit(kFormX5 + 1)[kUnitTypeByte], 0);
    EXPECT_EQ(h.unit(kFormX5 + 3)[kUnitTypeByte], 3);
    EXPECT_EQ(h.unit(first_slot(3))[kUnitTypeByte], 6);
    auto expected = other;
    expected[kFormCiv][12] = static_cast<std::uint8_t>(16 - 3);
    EXPECT_EQ(counters_of(h.t()), expected);
}

TEST(UnitForm, DamagedTypeShowsItsNumberAndHasNoCounter) {
    SaveImage img = civ2_units({});
    img.unit(kFormX5, 200, 1, 1).unit(kFormX5 + 1, 200, 2, 2).unit(kFormX5 + 2, 4, 3, 3);
    Harness h(img);
    const auto counters = counters_of(h.t());
    ASSERT_FALSE(h.run(open_form(1, {kF3})));
    EXPECT_EQ(h.frame(3).text(14, 6, 5), "?200 ");
    EXPECT_EQ(h.unit(kFormX5)[kUnitTypeByte], kEmptyType);
    EXPECT_EQ(h.unit(kFormX5 + 1)[kUnitTypeByte], kEmptyType);
    EXPECT_EQ(h.unit(kFormX5 + 2)[kUnitTypeByte], 4);
    EXPECT_EQ(counters_of(h.t()), counters);

    Harness h1(img);
    ASSERT_FALSE(h1.run(open_form(2, {kF1})));
    EXPECT_EQ(h1.unit(kFormX5 + 1)[kUnitTypeByte], kEmptyType);
    EXPECT_EQ(counters_of(h1.t()), counters);
}

TEST(UnitForm, F5RunsANestedFormWhoseCloseClosesTheFirst) {
    SaveImage img = civ2_units({6, 0});
    img.unit(kFormX5 + 4, 0, 5, 5);  // live 1, 2, 5: the copy takes number 3
    Harness h(img);
    // Copy entry 1; in the copy's form set X to 33 and leave on DONE.
    const UnitRecord original = h.unit(kFormX5);
    ASSERT_FALSE(h.run(open_form(1, {kF5, kTab, kTab, '3', '3', kEnter, kTab, kTab, kEnter})));
    UnitRecord copy = original;
    copy[kUnitMarkByte] = kOpenedMark;
    EXPECT_EQ(h.unit(kFormX5), copy);
    copy[kUnitXByte] = 33;
    EXPECT_EQ(h.unit(kFormX5 + 2), copy);
    EXPECT_EQ(h.counter(kFormCiv, 6), 17);
    // The nested form drew its own screen with the copy.
    EXPECT_EQ(h.frame(h.waits() - 9).text(14, 6, 6), "Galley");
    EXPECT_EQ(focus(h.frame(h.waits() - 9)), FormField::type);
    // Both forms closed: the unit list is back with four units, at entry 1.
    EXPECT_EQ(trimmed(h.last(), 1, 2, 80), "       Edit military units for   4");
    EXPECT_EQ(h.s().pos1, 1);
    EXPECT_EQ(h.s().civs.posh, kFormCiv);
}

TEST(UnitForm, OpeningMarksByteZeroAndChangesNothingElse) {
    SaveImage img = civ2_units({});
    const UnitRecord rec = {7, 12, 13, 3, 99, 98, 97, 96, 95, 94, 93, 4};
    img.unit(kFormX5 + 8, rec);
    Harness h(img);
    const auto counters = counters_of(h.t());
    ASSERT_FALSE(h.run(open_form(1, {kUp, kEnter})));
    UnitRecord expected = rec;
    expected[kUnitMarkByte] = kOpenedMark;
    EXPECT_EQ(h.unit(kFormX5 + 8), expected);
    EXPECT_EQ(counters_of(h.t()), counters);
    EXPECT_EQ(h.s().c2, kEnter);
    EXPECT_EQ(h.s().form.field, FormField::done);
    EXPECT_EQ(h.s().form.x4, kFormX5 + 8);
}

TEST(UnitForm, HomeCityByteAbove127ShowsNone) {
    SaveImage img = civ2_units({});
    img.unit(kFormX5, 0, 1, 1, 128);
    Harness h(img);
    ASSERT_FALSE(h.run(open_form(1, {})));
    EXPECT_EQ(h.last().text(14, 8, 13), "none         ");
}

TEST(UnitForm, F5WithNoFreeSlotKeepsTheFormOnItsUnit) {
    SaveImage img;
    img.type_name(6, "Galley");
    for (int k = 1; k <= 128; ++k) img.unit(kFormX5 + k - 1, 0, k % 80, 1);
    img.unit(kFormX5 + 4, 6, 5, 1);
    img.counter(kFormCiv, 6, 1);
    Harness h(img);
    const auto units_before = units_of(h.t());
    // Unit list entry 5; F5; then the form goes on: X to 7, DONE.
    ASSERT_FALSE(h.run(open_form(5, {kTab, kF5, kTab, '7', kEnter, kTab, kTab, kEnter})));
    const std::size_t end = h.waits() - 1;
    const VirtualScreen& s = h.frame(end - 6);  // the wait after F5
    EXPECT_EQ(s.text(14, 18, 44), "** NO FREE SLOT AFTER THE CIV'S LAST UNIT **");
    EXPECT_TRUE(row_attr(s, 18, 14, 60, kFocusAttr));
    EXPECT_EQ(s.text(14, 6, 6), "Galley");
    EXPECT_EQ(focus(s), FormField::home);
    EXPECT_EQ(h.counter(kFormCiv, 6), 1);
    EXPECT_EQ(h.unit(kFormX5 + 4)[kUnitXByte], 7);
    for (int slot = 1; slot <= kUnitSlots; ++slot) {
        if (slot == kFormX5 + 4) continue;
        EXPECT_EQ(h.unit(slot), units_before[slot]) << slot;
    }
    // The list is back, rebuilt.
    EXPECT_EQ(trimmed(h.last(), 1, 2, 80), "       Edit military units for   128");
}

}  // namespace
}  // namespace screens_test
