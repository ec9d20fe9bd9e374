#include <gtest/gtest.h>

#include "harness.hpp"

namespace screens_test {
namespace {

// Civ 3 (row 3 of the civ list) with live units at the given civ-relative numbers.
constexpr int kAddCiv = 3;
const int kAddX5 = first_slot(kAddCiv);

SaveImage live_at(const std::vector<int>& numbers) {
    SaveImage img;
    for (int k : numbers) img.unit(kAddX5 + k - 1, 1, 2, 3);
    return img;
}

std::vector<int> upto(int last) {
    std::vector<int> v;
    for (int k = 1; k <= last; ++k) v.push_back(k);
    return v;
}

TEST(AddUnit, SlotRule) {
    struct Case {
        std::vector<int> live;
        int expected;  // 0: nothing is added
    };
    const Case cases[] = {
        {{}, 1},          {{1, 2, 3}, 4}, {{5}, 6},   {{3, 4}, 5},   {{1, 2, 5, 6, 9}, 7},
        {upto(127), 128}, {upto(128), 0}, {{128}, 0}, {{2, 128}, 3},
    };
    for (const Case& c : cases) {
        SaveImage img = live_at(c.live);
        img.counter(kAddCiv, 0, 9);
        Harness h(img);
        const auto units = units_of(h.t());
        // F2 on civ 3, then DONE on the new unit's form.
        ASSERT_FALSE(h.run({kDown, kDown, kF2, kUp, kEnter}));
        for (int slot = 1; slot <= kUnitSlots; ++slot) {
            if (slot == kAddX5 + c.expected - 1 && c.expected != 0) {
                EXPECT_EQ(h.unit(slot)[kUnitTypeByte], 0) << c.expected;
                EXPECT_EQ(h.unit(slot)[kUnitMarkByte], kOpenedMark) << c.expected;
            } else {
                EXPECT_EQ(h.unit(slot), units[slot]) << c.expected << " " << slot;
            }
        }
        EXPECT_EQ(h.counter(kAddCiv, 0), c.expected != 0 ? 10 : 9) << c.expected;
        // The form closed (or never opened) with the civ's row back.
        if (c.expected != 0) {
            EXPECT_EQ(h.s().pos1, kAddCiv);
        }
    }
}

TEST(AddUnit, F2OnCivFourGivesSlot385WithTheStartingRecord) {
    SaveImage img;
    img.counter(4, 0, 255).counter(4, 1, 7);
    Harness h(img);
    const auto counters = counters_of(h.t());
    ASSERT_FALSE(h.run({kDown, kDown, kDown, kF2, kShiftTab}));
    // The form of the new unit: type 0, no home city, (0, 0).
    const VirtualScreen& s = h.frame(4);
    EXPECT_EQ(s.text(8, 6, 6), "UNIT: ");
    EXPECT_EQ(s.text(14, 8, 4), "none");
    EXPECT_EQ(s.text(14, 10, 2), "0 ");
    EXPECT_EQ(s.text(14, 12, 2), "0 ");
    const UnitRecord start = {kOpenedMark, 0, 0, 0, 3, 0, 255, 0, 255, 0, 0, 255};
    EXPECT_EQ(h.unit(385), start);
    EXPECT_EQ(h.s().form.x4, 385);
    auto expected = counters;
    expected[4][0] = 0;  // 255 + 1, modulo 256
    EXPECT_EQ(counters_of(h.t()), expected);
}

TEST(AddUnit, F2WithNoFreeSlotBringsTheCivScreenBack) {
    Harness h{live_at(upto(128))};
    const auto units = units_of(h.t());
    const auto counters = counters_of(h.t());
    ASSERT_FALSE(h.run({kDown, kDown, kF2, kDown}));
    // No form: the wait after F2 is the civ list, civ 3 still highlighted, then civ 4.
    EXPECT_EQ(h.frame(3).text(12, 5, 10), "SELECT CIV");
    EXPECT_TRUE(row_attr(h.frame(3), 8, 12, 24, kHighAttr));
    EXPECT_TRUE(row_attr(h.last(), 9, 12, 24, kHighAttr));
    EXPECT_EQ(units_of(h.t()), units);
    EXPECT_EQ(counters_of(h.t()), counters);
}

TEST(AddUnit, F5CopiesEveryByteAndRaisesTheCounterOfItsType) {
    SaveImage img;
    const UnitRecord rec = {1, 20, 30, 6, 9, 8, 7, 6, 5, 4, 0, 2};
    img.unit(kAddX5, rec).unit(kAddX5 + 1, 0, 1, 1).unit(kAddX5 + 3, 0, 1, 1);
    img.counter(kAddCiv, 6, 4);
    Harness h(img);
    const auto counters = counters_of(h.t());
    ASSERT_FALSE(h.run({kDown, kDown, kEnter, kEnter, kF5}));
    UnitRecord copy = rec;
    copy[kUnitMarkByte] = kOpenedMark;
    EXPECT_EQ(h.unit(kAddX5 + 2), copy);  // the gap after 2
    EXPECT_EQ(h.t().blktab, copy);
    EXPECT_EQ(h.s().form.x4, kAddX5 + 2);
    auto expected = counters;
    expected[kAddCiv][12] = 5;
    EXPECT_EQ(counters_of(h.t()), expected);
    // The copy's form is open, on the copy.
    EXPECT_EQ(h.last().text(14, 10, 2), "20");
    EXPECT_EQ(h.s().list.warr[1], 3);
    EXPECT_EQ(h.s().list.x1, 1);
    EXPECT_EQ(h.s().pos1, 1);
}

}  // namespace
}  // namespace screens_test
