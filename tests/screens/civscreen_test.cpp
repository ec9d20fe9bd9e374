#include <gtest/gtest.h>

#include "harness.hpp"

namespace screens_test {
namespace {

SaveImage named_civs() {
    SaveImage img;
    const char* names[] = {"Aranthi",  "Belmora",  "%s%n%x",     "Dunmarch",
                           "Eskeland", "Faroviel", "Gallowmere", "Ironhavenese"};
    for (int c = 1; c <= 8; ++c) img.civ_name(c, names[c - 1]);
    return img;
}

TEST(CivScreen, DrawsFrameAndCivListInTheirColours) {
    Harness h(named_civs());
    ASSERT_TRUE(h.run({kF10}));
    const VirtualScreen& s = h.frame(0);
    EXPECT_EQ(s.text(8, 2, 32), "KALDERON TROOP DEPLOYMENT EDITOR");
    EXPECT_EQ(s.text(12, 5, 10), "SELECT CIV");
    EXPECT_EQ(s.text(12, 23, 32), "<f10> DONE   <f2> ADD   <f6> MAP");
    // The frame is black on light grey over the whole screen, the list apart.
    EXPECT_TRUE(row_attr(s, 2, 1, 80, kFrameAttr));
    EXPECT_TRUE(row_attr(s, 5, 1, 80, kFrameAttr));
    EXPECT_TRUE(row_attr(s, 23, 1, 80, kFrameAttr));
    EXPECT_TRUE(row_attr(s, 14, 1, 80, kFrameAttr));
    EXPECT_EQ(s.at(11, 6).attr, kFrameAttr);
    EXPECT_EQ(s.at(25, 6).attr, kFrameAttr);

    // Civ r on row 5 + r, from column 12 to 24; the highlight on civ 1.
    EXPECT_EQ(trimmed(s, 12, 6, 24), "Aranthi");
    EXPECT_TRUE(row_attr(s, 6, 12, 24, kHighAttr));
    for (int r = 2; r <= 8; ++r) EXPECT_TRUE(row_attr(s, 5 + r, 12, 24, kRowAttr)) << r;
    // Names are text, never a format; a name of 12 characters shows whole.
    EXPECT_EQ(trimmed(s, 12, 8, 24), "%s%n%x");
    EXPECT_EQ(s.text(12, 13, 13), "Ironhavenese ");
    EXPECT_TRUE(s.cursor_hidden());
}

TEST(CivScreen, HighlightMovesWithinTheEightCivs) {
    Harness h(named_civs());
    // Up on civ 1 does nothing; other keys only redraw; Down stops on civ 8.
    ASSERT_TRUE(h.run(std::vector<int>{kUp, 'x', kF4, kEscape} + repeat(kDown, 9) +
                      std::vector<int>{kF10}));
    auto highlighted = [](const VirtualScreen& s) {
        for (int r = 1; r <= 8; ++r) {
            if (s.at(12, 5 + r).attr == kHighAttr) return r;
        }
        return 0;
    };
    EXPECT_EQ(highlighted(h.frame(1)), 1);
    EXPECT_EQ(highlighted(h.frame(4)), 1);
    EXPECT_EQ(highlighted(h.frame(5)), 2);
    EXPECT_EQ(highlighted(h.frame(11)), 8);
    EXPECT_EQ(highlighted(h.last()), 8);
    EXPECT_EQ(h.s().pos1, 8);
}

TEST(CivScreen, SameCivHighlightedAfterEveryAction) {
    SaveImage img = named_civs();
    img.unit(first_slot(3) + 4, 1, 10, 10);
    Harness h(img);
    // Civ 3: its unit list and F4; a unit added with F2 and its form left on DONE; the map.
    const std::vector<int> keys = std::vector<int>{kDown, kDown, kEnter, kF4, kF2} +
                                  repeat(kTab, 4) + std::vector<int>{kEnter, kF6, 'q', kF10};
    ASSERT_TRUE(h.run(keys));
    const std::size_t civ_waits[] = {4, 10, 12};  // the civ list after each action
    for (std::size_t w : civ_waits) {
        const VirtualScreen& s = h.frame(w);
        EXPECT_EQ(s.text(12, 5, 10), "SELECT CIV") << w;
        EXPECT_TRUE(row_attr(s, 8, 12, 24, kHighAttr)) << w;
        EXPECT_TRUE(row_attr(s, 6, 12, 24, kRowAttr)) << w;
    }
    EXPECT_EQ(h.unit(first_slot(3) + 5)[kUnitTypeByte], 0);  // the added unit
}

TEST(CivScreen, CivWithoutUnitsReturnsWithoutReadingAKey) {
    Harness h{SaveImage()};
    ASSERT_TRUE(h.run({kDown, kEnter, kF10}));
    // Down, Enter and F10 are the only three waits: the unit list asked for none.
    ASSERT_EQ(h.waits(), 3u);
    EXPECT_EQ(h.frame(2).text(12, 5, 10), "SELECT CIV");
    EXPECT_TRUE(row_attr(h.frame(2), 7, 12, 24, kHighAttr));
    EXPECT_EQ(h.s().list.ctw, 0);
}

TEST(CivScreen, UnitListComesBackAfterEachFormUntilF4) {
    SaveImage img;
    img.unit(first_slot(2), 1, 10, 10).unit(first_slot(2) + 1, 2, 11, 11);
    Harness h(img);
    ASSERT_TRUE(h.run({kDown, kEnter, kEnter, kShiftTab, kEnter, kEnter, kUp, kEnter, kF4, kF10}));
    // After each of the two forms, the unit list is back (not the civ screen).
    EXPECT_EQ(h.frame(5).text(8, 2, 24), "Edit military units for ");
    EXPECT_EQ(h.frame(8).text(8, 2, 24), "Edit military units for ");
    EXPECT_EQ(h.frame(9).text(12, 5, 10), "SELECT CIV");
}

TEST(CivScreen, F10OnTheMapEndsTheEdit) {
    Harness h{SaveImage()};
    EXPECT_TRUE(h.run({kF6, 'G', kF10}));
    EXPECT_EQ(h.waits(), 3u);
    EXPECT_EQ(h.s().c1, kF10);
}

// The map's frames are built each time it opens: a unit moved in its form after one view
// stands where it went in the next, with the digits and without.
TEST(CivScreen, TheMapShowsAUnitMovedSinceItLastOpened) {
    SaveImage img;
    img.unit(first_slot(2), 1, 10, 10);
    Harness h(img);
    // The map; civ 2's unit moved to x 75 in its form, DONE and F4; the map, its digits, back.
    const std::vector<int> keys = std::vector<int>{kF6, 'q', kDown, kEnter, kEnter, kTab, kTab} +
                                  typed("75") + std::vector<int>{kEnter, kTab, kTab, kEnter, kF4,
                                                                 kF6, 'G', 'q', kF10};
    ASSERT_TRUE(h.run(keys));
    ASSERT_EQ(h.unit(first_slot(2))[kUnitXByte], 75);
    std::vector<const VirtualScreen*> maps;
    for (std::size_t w = 0; w < h.waits(); ++w) {
        if (h.frame(w).height() == 50) maps.push_back(&h.frame(w));
    }
    ASSERT_EQ(maps.size(), 3u);
    const auto square = [](const VirtualScreen* s, int x, int y) { return s->at(x + 1, y + 1); };
    const Cell unit{'*', make_attr(civcol[2], 0)};
    EXPECT_EQ(square(maps[0], 10, 10), unit);
    EXPECT_EQ(square(maps[0], 75, 10).ch, ' ');
    EXPECT_EQ(square(maps[1], 10, 10).ch, ' ');
    EXPECT_EQ(square(maps[1], 75, 10), unit);
    EXPECT_EQ(square(maps[2], 10, 10).ch, '0');  // the row's digit on column 10
    EXPECT_EQ(square(maps[2], 75, 10), unit);
}

TEST(CivScreen, MessageLastsUntilTheNextKeyAndTheNoticeStays) {
    Harness h(named_civs());
    h.s().message = {"** A MESSAGE **", 15, 0};
    h.s().notice = {"A NOTICE", 15, 4};
    ASSERT_TRUE(h.run({kDown, kF10}));
    const VirtualScreen& first = h.frame(0);
    EXPECT_EQ(first.text(8, 18, 15), "** A MESSAGE **");
    EXPECT_TRUE(row_attr(first, 18, 8, 22, attr(15, 0)));
    EXPECT_EQ(first.text(8, 16, 8), "A NOTICE");
    EXPECT_TRUE(row_attr(first, 16, 8, 15, attr(15, 4)));
    // The key after it: the message row is the frame's again, the notice still there.
    const VirtualScreen& second = h.frame(1);
    EXPECT_EQ(trimmed(second, 1, 18, 80), "");
    EXPECT_TRUE(row_attr(second, 18, 1, 80, kFrameAttr));
    EXPECT_EQ(second.text(8, 16, 8), "A NOTICE");
    EXPECT_TRUE(h.s().message.text.empty());
}

TEST(CivScreen, F2OnAFullCivSaysThereIsNoFreeSlotUntilTheNextKey) {
    SaveImage img = named_civs();
    for (int slot = 0; slot < kSlotsPerCiv; ++slot) img.unit(first_slot(2) + slot, 1, 4, 4);
    Harness h(img);
    const auto units = units_of(h.t());
    const auto counters = counters_of(h.t());
    ASSERT_TRUE(h.run({kDown, kF2, kDown, kF10}));
    const std::string text = "** NO FREE SLOT AFTER THE CIV'S LAST UNIT **";
    const VirtualScreen& shown = h.frame(2);
    EXPECT_EQ(shown.text(12, 5, 10), "SELECT CIV");
    EXPECT_EQ(shown.text(8, 18, 44), text);
    EXPECT_TRUE(row_attr(shown, 18, 8, 51, attr(15, 0)));
    EXPECT_TRUE(row_attr(shown, 24, 1, 80, kFrameAttr));
    EXPECT_TRUE(row_attr(shown, 25, 1, 80, kFrameAttr));
    EXPECT_TRUE(row_attr(shown, 7, 12, 24, kHighAttr));  // civ 2 still highlighted
    EXPECT_EQ(trimmed(h.frame(3), 1, 18, 80), "");
    EXPECT_TRUE(row_attr(h.frame(3), 18, 1, 80, kFrameAttr));
    EXPECT_TRUE(units_of(h.t()) == units);
    EXPECT_EQ(counters_of(h.t()), counters);
}

// The civ list: 8 rows in (12, 6)-(24, 13), never scrolls, keeps pos1.
struct CivRun {
    std::vector<int> highlights;
    EditorState s;
};

CivRun run_civs(int pos1, const std::vector<int>& keys) {
    SaveImage img;
    for (int c = 1; c <= 8; ++c) img.civ_name(c, "Civ " + std::to_string(c));
    Harness h(img);
    h.s().pos1 = pos1;
    h.s().c2 = kNoKey;
    EXPECT_TRUE(h.run(keys, run_civ_list));
    CivRun run;
    run.s = h.s();
    for (const VirtualScreen& f : h.keys.frames) {
        int highlight = 0;
        for (int r = 1; r <= 8; ++r) {
            EXPECT_EQ(f.text(12, 5 + r, 13), "Civ " + std::to_string(r) + "        ");
            EXPECT_EQ(f.at(24, 5 + r).attr, f.at(12, 5 + r).attr);
            if (f.at(12, 5 + r).attr == kHighAttr) highlight = r;
        }
        EXPECT_EQ(f.text(12, 14, 13), std::string(13, ' '));  // nothing below the window
        run.highlights.push_back(highlight);
    }
    return run;
}

TEST(CivList, UpOnCivOneAndDownOnCivEightDoNothing) {
    const CivRun up = run_civs(1, {kUp, kDown, kEnter});
    EXPECT_EQ(up.highlights, (std::vector<int>{1, 1, 2}));
    EXPECT_EQ(up.s.pos1, 2);
    EXPECT_EQ(up.s.civs.st, 1);

    const CivRun down = run_civs(7, {kDown, kDown, kUp, kF10});
    EXPECT_EQ(down.highlights, (std::vector<int>{7, 8, 8, 7}));
    EXPECT_EQ(down.s.c2, kF10);
}

TEST(CivList, EndsOnEnterF10F2F6Only) {
    for (int end : {kEnter, kF10, kF2, kF6}) {
        const CivRun run = run_civs(3, {'x', kF4, kF1, end});
        EXPECT_EQ(run.highlights, (std::vector<int>{3, 3, 3, 3})) << end;
        EXPECT_EQ(run.s.c2, end);
        EXPECT_EQ(run.s.c1, end);
    }
}

}  // namespace
}  // namespace screens_test

namespace screens_test {
namespace {

TEST(StandardOutput, CarriesNumbersAndTheFixedTextsOnly) {
    SaveImage img;
    img.civ_name(2, "Belmora").type_name(0, "Militia");
    img.city(0, 11, 12, 1, 3).city_name(3, "Ostmark");
    img.unit(first_slot(2), 0, 5, 6, 0);
    Harness h(img, StandardOutput::collected);
    // Civ 2's unit list, its form, the home city chooser, Down in it.
    ASSERT_FALSE(h.run({kDown, kEnter, kEnter, kTab, kEnter, kDown}));
    EXPECT_EQ(h.standard_output,
              "KALDERON TROOP DEPLOYMENT EDITOR"
              "SELECT CIV"
              "<f10> DONE   <f2> ADD   <f6> MAP"
              "  1"
              "56"
              "56DONE"
              "56DONE"
              "11 12"
              "11 12");
    // What went through the console stays on the screen.
    const VirtualScreen& chooser = h.last();
    EXPECT_EQ(chooser.text(25, 5, 10), "Ostmark   ");
    EXPECT_EQ(chooser.text(25, 4, 5), "none ");
    EXPECT_EQ(chooser.text(8, 6, 13), "UNIT: Militia");
    EXPECT_EQ(chooser.text(14, 14, 4), "    ");
    EXPECT_EQ(h.frame(2).text(8, 2, 31), "Edit military units for Belmora");
    EXPECT_EQ(h.frame(2).text(12, 4, 12), "Militia     ");
}

}  // namespace
}  // namespace screens_test
