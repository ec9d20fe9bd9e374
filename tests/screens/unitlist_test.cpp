/*
 * Plays scripted keys against a save image built in memory and checks the unit list screen. Each
 * test takes the same civ 2 names and city, puts units into chosen slots and opens the list from
 * the civ menu. It then compares a captured frame with the expected text and colours. Several
 * tests also read the screen state, which ties a listed entry to its slot number.
 */
#include <gtest/gtest.h>

#include "harness.hpp"

namespace screens_test {
namespace {

// Row r of the unit list: columns 12 to 55 of screen row 3 + r.
std::string list_row(const VirtualScreen& s, int r) {
    return trimmed(s, 12, 3 + r, 55);
}

// Owners count from 0 and civs from 1, so owner 1 is civ 2. Name 0 is "Wrong" so that looking a
// name up by record number, not by name number, fails the test.
SaveImage civ2_with_cities() {
    SaveImage img;
    img.civ_name(2, "Belmora").type_name(0, "Militia").type_name(4, "Legion");
    img.type_name(2, "Bowmen");
    // City record 0 has name number 5, so a home byte of 0 shows name 5.
    img.city(0, 30, 20, 1, 5).city_name(5, "Ostmark").city_name(0, "Wrong");
    return img;
}

TEST(UnitList, TitleRowsAndColumns) {
    SaveImage img = civ2_with_cities();
    // The three units take places 3, 7 and 10 of the civ's block, and the list must show them
    // without the gaps.
    const int x5 = first_slot(2);
    img.unit(x5 + 2, 4, 7, 49, 0);            // home city record 0
    img.unit(x5 + 6, 0, 79, 3, kNoHomeCity);  // no home city
    img.unit(x5 + 9, 2, 0, 0, 200);           // names no city record
    Harness h(img);
    ASSERT_FALSE(h.run({kDown, kEnter}));
    const VirtualScreen& s = h.last();
    EXPECT_EQ(trimmed(s, 1, 2, 80), "       Edit military units for Belmora  3");
    EXPECT_TRUE(row_attr(s, 2, 1, 80, kFrameAttr));
    EXPECT_EQ(s.text(8, 20, 7), "f4 DONE");
    EXPECT_TRUE(row_attr(s, 20, 1, 80, kFrameAttr));

    // Type at 12, home city at 26, x at 41, y at 45.
    EXPECT_EQ(s.text(12, 4, 44), "Legion        Ostmark        7   49         ");
    EXPECT_EQ(list_row(s, 2), "Militia       none           79  3");
    EXPECT_EQ(list_row(s, 3), "Bowmen        none           0   0");
    EXPECT_TRUE(row_attr(s, 4, 12, 55, kHighAttr));
    EXPECT_TRUE(row_attr(s, 5, 12, 55, kRowAttr));
    EXPECT_TRUE(row_attr(s, 6, 12, 55, kRowAttr));
    // Rows beyond the list keep the frame's grey.
    EXPECT_TRUE(row_attr(s, 7, 1, 80, kFrameAttr));
    EXPECT_EQ(s.at(11, 4).attr, kFrameAttr);
    EXPECT_EQ(s.at(56, 4).attr, kFrameAttr);
}

// Civ 1's home column stays blank for home byte 0, which does name a city record, and for
// kNoHomeCity, where another civ would show "none".
TEST(UnitList, CivOneShowsNoHomeCity) {
    SaveImage img = civ2_with_cities();
    img.unit(1, 4, 5, 6, 0).unit(2, 4, 5, 6, kNoHomeCity);
    Harness h(img);
    ASSERT_FALSE(h.run({kEnter}));
    EXPECT_EQ(h.last().text(12, 4, 44), "Legion                       5   6          ");
    EXPECT_EQ(list_row(h.last(), 2), "Legion                       5   6");
}

// Type 200 lies beyond the type table, so there is no name to print.
TEST(UnitList, DamagedTypeShowsItsNumber) {
    SaveImage img = civ2_with_cities();
    img.unit(first_slot(2), 200, 1, 2);
    Harness h(img);
    ASSERT_FALSE(h.run({kDown, kEnter}));
    EXPECT_EQ(list_row(h.last(), 1), "?200          none           1   2");
}

TEST(UnitList, ListsLiveUnitsOnlyAndOpensTheRightSlot) {
    SaveImage img = civ2_with_cities();
    const int x5 = first_slot(2);
    img.unit(x5 + 2, 0, 3, 3).unit(x5 + 6, 2, 7, 7);
    Harness h(img);
    // Second row, Enter: the form of the civ's 7th slot.
    ASSERT_FALSE(h.run({kDown, kEnter, kDown, kEnter}));
    EXPECT_EQ(h.s().list.ctw, 2);
    // warr holds places in the civ's block, counted from 1: slot x5 + 2 gives 3 and x5 + 6 gives
    // 7.
    EXPECT_EQ(h.s().list.warr[1], 3);
    EXPECT_EQ(h.s().list.warr[2], 7);
    // Frame 3 is the screen before the fourth key: the cursor is on the second row, but the form
    // is not open yet.
    EXPECT_TRUE(row_attr(h.frame(3), 5, 12, 55, kHighAttr));
    EXPECT_EQ(h.s().form.x4, x5 + 6);
    EXPECT_EQ(h.last().text(8, 6, 13), "UNIT: Bowmen ");
}

TEST(UnitList, FullCivScrollsToTheLastEntries) {
    SaveImage img = civ2_with_cities();
    const int x5 = first_slot(2);
    // The pair (k % 80, k % 50) repeats only after 400 units, so no two of the 128 entries read
    // alike.
    for (int k = 1; k <= 128; ++k) img.unit(x5 + k - 1, 0, k % 80, k % 50);
    Harness h(img);
    // From entry 1, 127 presses reach entry 128; the other three check that the cursor stays
    // there.
    ASSERT_FALSE(
        h.run(std::vector<int>{kDown, kEnter} + repeat(kDown, 130) + std::vector<int>{kEnter}));
    const VirtualScreen& s = h.frame(h.waits() - 2);  // the list before the last Enter
    EXPECT_EQ(trimmed(s, 1, 2, 80), "       Edit military units for Belmora  128");
    // Entries 114 to 128: entry k stands at (k % 80, k % 50).
    for (int r = 1; r <= 15; ++r) {
        const int k = 113 + r;
        EXPECT_EQ(list_row(s, r), "Militia       none           " + std::to_string(k % 80) +
                                      std::string(k % 80 < 10 ? 3 : 2, ' ') +
                                      std::to_string(k % 50))
            << r;
    }
    EXPECT_TRUE(row_attr(s, 18, 12, 55, kHighAttr));
    EXPECT_EQ(h.s().form.x4, x5 + 127);
}

TEST(UnitList, ComesBackRebuiltAtEntryOneAfterTheForm) {
    SaveImage img = civ2_with_cities();
    const int x5 = first_slot(2);
    for (int k = 1; k <= 20; ++k) img.unit(x5 + k - 1, 0, k, k);
    Harness h(img);
    // Scroll to entry 18 (top entry 4), open it and delete it with F1.
    ASSERT_FALSE(
        h.run(std::vector<int>{kDown, kEnter} + repeat(kDown, 17) + std::vector<int>{kEnter, kF1}));
    EXPECT_EQ(h.unit(x5 + 17)[kUnitTypeByte], kEmptyType);
    const VirtualScreen& s = h.last();
    EXPECT_EQ(trimmed(s, 1, 2, 80), "       Edit military units for Belmora  19");
    EXPECT_EQ(list_row(s, 1), "Militia       none           1   1");
    EXPECT_TRUE(row_attr(s, 4, 12, 55, kHighAttr));
    EXPECT_EQ(h.s().list.x1, 1);
    EXPECT_EQ(h.s().pos1, 1);
}

TEST(UnitList, F4ReturnsWithPos1BackOnTheCiv) {
    SaveImage img = civ2_with_cities();
    for (int k = 1; k <= 5; ++k) img.unit(first_slot(6) + k - 1, 0, k, k);
    Harness h(img);
    // Five presses go from civ 1 to civ 6. Moving inside the list must not leave pos1 on a list
    // row, so it has to be 6 again after F4.
    ASSERT_FALSE(h.run(repeat(kDown, 5) + std::vector<int>{kEnter, kDown, kDown, 'z', kF4}));
    EXPECT_EQ(h.s().pos1, 6);
    EXPECT_EQ(h.s().c2, kF4);
    EXPECT_TRUE(row_attr(h.last(), 11, 12, 24, kHighAttr));
}

}  // namespace
}  // namespace screens_test
