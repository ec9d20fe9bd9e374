#include "mapview/map.hpp"

#include <gtest/gtest.h>

#include "console/keys.hpp"
#include "console/render.hpp"
#include "console/screen.hpp"
#include "model/savegame.hpp"
#include "samplegame.hpp"
#include "support/scripted_keys.hpp"
#include "term_sim.hpp"

namespace tessaly {
namespace {

using testing_support::ScriptedKeys;

// The map view on a virtual screen, keeping every frame the view waits on (the map is only
// visible while it waits for its key).
struct MapRun {
    explicit MapRun(const SaveImage& img, std::vector<int> k) : keys(std::move(k)) {
        keys.record = true;
        load_image(t, img.bytes());
    }
    void run() { map(t, con, s, m); }
    // The cell of square (x, y) in frame f.
    const Cell& square(std::size_t f, int x, int y) const {
        return keys.frames.at(f).at(x + 1, y + 1);
    }

    Tables t;
    ScriptedKeys keys;
    VirtualScreen screen;
    VirtualConsole con{screen, keys};
    ConsoleState s;
    MapState m;
};

TEST(Map, EmptyWorldIsBlackAndDigitsShowTheirCoordinates) {
    MapRun m(SaveImage{}, {'G', 'G', 'x'});
    m.run();
    ASSERT_EQ(m.keys.frames.size(), 3u);
    const VirtualScreen& plain = m.keys.frames[0];
    EXPECT_EQ(plain.height(), 50);
    for (int row = 1; row <= 50; ++row) {
        for (int col = 1; col <= 80; ++col) {
            ASSERT_EQ(plain.at(col, row).ch, ' ');
            ASSERT_EQ(attr_background(plain.at(col, row).attr), 0);
        }
    }
    for (std::size_t f : {1u, 2u}) {  // repeated "G" keeps the digits
        EXPECT_EQ(m.square(f, 0, 0).ch, '0');
        EXPECT_EQ(m.square(f, 5, 7).ch, '5');
        EXPECT_EQ(m.square(f, 10, 7).ch, '7');
        EXPECT_EQ(m.square(f, 20, 13).ch, '3');
        EXPECT_EQ(m.square(f, 79, 49).ch, ' ');  // the bottom-right cell is never drawn
        EXPECT_EQ(m.square(f, 5, 7).attr, make_attr(civcol[0], 0));
    }
    EXPECT_EQ(m.screen.height(), 25);  // back in 80 x 25 after every draw
    EXPECT_EQ(m.s.c1, 'x');
}

TEST(Map, MarksInTheCivColours) {
    SaveImage img;
    img.unit(first_slot(1), 0, 3, 3).city(0, 3, 3, 3, 0);  // unit and city: X in civ 4's colour
    img.unit(first_slot(2), 0, 7, 8).unit(first_slot(5), 0, 7, 8);  // civs 2 and 5: * in yellow
    img.unit(first_slot(8), 0, 79, 49).city(1, 79, 49, 0, 0);       // never shown
    img.city(2, 30, 30, 1, 0, false);                               // empty city record
    img.unit(first_slot(3), 0, 40, 40);                             // deleted below
    img.unit(first_slot(3) + 1, 0, 41, 41);                         // moved below
    img.city(3, 50, 5, 200, 0);                                     // owner above 7: grey
    img.unit(first_slot(4), 0, 200, 3);                             // off the map
    MapRun m(img, {'g'});
    m.t.units[first_slot(3)].tab[kUnitTypeByte] = kEmptyType;
    m.t.units[first_slot(3) + 1].tab[kUnitXByte] = 60;
    m.run();

    ASSERT_EQ(m.keys.frames.size(), 1u);  // lower-case "g" leaves
    EXPECT_EQ(m.square(0, 3, 3).ch, 'X');
    EXPECT_EQ(m.square(0, 3, 3).attr, make_attr(civcol[4], 0));
    EXPECT_EQ(m.square(0, 7, 8).ch, '*');
    EXPECT_EQ(m.square(0, 7, 8).attr, make_attr(14, 0));
    EXPECT_EQ(m.square(0, 79, 49).ch, ' ');
    EXPECT_EQ(m.square(0, 30, 30).ch, ' ');
    EXPECT_EQ(m.square(0, 40, 40).ch, ' ');
    EXPECT_EQ(m.square(0, 41, 41).ch, ' ');
    EXPECT_EQ(m.square(0, 60, 41).ch, '*');
    EXPECT_EQ(m.square(0, 60, 41).attr, make_attr(civcol[3], 0));
    EXPECT_EQ(m.square(0, 50, 5).ch, 'X');
    EXPECT_EQ(m.square(0, 50, 5).attr, make_attr(kNoCivCityColour, 0));

    // The grid keeps the map's own marks: a city as civ x 10.
    EXPECT_EQ(m.t.world[3][3], 40);
    EXPECT_EQ(m.t.world[7][8], 5);
    EXPECT_EQ(m.t.world[60][41], 3);
    EXPECT_EQ(m.t.world[40][40], 0);
}

// The owner bytes a city may hold, those of civs and those of none.
constexpr int kOwners[] = {0, 7, 8, 9, 19, 79, 254};

// Every city in use is an X over the units on its square: in its civ's colour, or light grey
// where its owner byte names no civ.
TEST(Map, EveryCityIsDrawnWhateverItsOwner) {
    SaveImage img;
    for (int i = 0; i < static_cast<int>(std::size(kOwners)); ++i) {
        img.city(i, 10, 2 + i, kOwners[i], 0);
        for (int civ = 1; civ <= kCivCount; ++civ) img.unit(first_slot(civ) + i, 0, 10, 2 + i);
    }
    MapRun m(img, {'x'});
    m.run();
    for (int i = 0; i < static_cast<int>(std::size(kOwners)); ++i) {
        const int owner = kOwners[i];
        const int colour = owner < kCivCount ? civcol[static_cast<std::size_t>(owner + 1)]
                                             : kNoCivCityColour;
        EXPECT_EQ(m.square(0, 10, 2 + i).ch, 'X') << owner;
        EXPECT_EQ(m.square(0, 10, 2 + i).attr, make_attr(colour, 0)) << owner;
        EXPECT_EQ(m.t.world.occupant(10, 2 + i), (Occupant{Occupant::Kind::city, owner + 1}));
    }
    for (int c = 1; c <= kCivCount; ++c) EXPECT_NE(civcol[c], kNoCivCityColour);
}

TEST(Map, F10LeavesWithItInC1) {
    MapRun m(sample_save(), {'G', kF10});
    m.run();
    EXPECT_EQ(m.keys.frames.size(), 2u);
    EXPECT_EQ(m.s.c1, kF10);
    EXPECT_EQ(m.m.digits, 0);
    EXPECT_EQ(m.screen.height(), 25);
}

TEST(Map, OnAShortTerminalTheScrollKeysMoveTheRowsShownAndLeaveC1Alone) {
    // 25 rows: 24 map rows above the status row, the first of them from 0 to 26.
    MapRun m(sample_save(),
             {kDown, kPageDown, kPageDown, kUp, kEnd, kHome, kDown, 'G', kPageUp, 'x'});
    m.con.set_terminal_rows(25);
    std::vector<int> c1_at_wait;
    m.keys.on_wait = [&](const VirtualScreen&) { c1_at_wait.push_back(m.s.c1); };
    m.s.c1 = -7;
    m.run();
    const int tops[] = {0, 1, 25, 26, 25, 26, 0, 1, 1, 0};
    ASSERT_EQ(m.keys.frames.size(), std::size(tops));
    for (std::size_t f = 0; f < std::size(tops); ++f) {
        const ScrollView& view = m.keys.frames[f].view();
        EXPECT_TRUE(view.on) << "frame " << f;
        EXPECT_EQ(view.top, tops[f]) << "frame " << f;
        EXPECT_EQ(view.before, "Map rows ") << "frame " << f;
    }
    // Only G and x went through as the key of a draw.
    for (std::size_t f = 0; f < c1_at_wait.size(); ++f) {
        EXPECT_EQ(c1_at_wait[f], f < 8 ? -7 : 'G') << "wait " << f;
    }
    EXPECT_EQ(m.square(8, 1, 2).ch, '1');  // G drew the digits, the view kept
    EXPECT_EQ(m.s.c1, 'x');
    EXPECT_EQ(m.m.ct2, 'x');
    EXPECT_EQ(m.screen.height(), 25);
    EXPECT_FALSE(m.screen.view().on);
}

// At 60 x 24 the map's rows still scroll, but columns 60 to 79 cannot show: the status row
// says the terminal is too small rather than naming rows as if nothing were missing. At 80 x 24
// it names them.
TEST(Map, OnANarrowTerminalTheStatusRowGivesTheNotice) {
    SaveImage img;
    img.unit(first_slot(2), 0, 70, 30).unit(first_slot(3), 0, 5, 30);
    MapRun m(img, {kPageDown, 'x'});
    m.con.set_terminal_rows(24);
    m.run();
    ASSERT_EQ(m.keys.frames.size(), 2u);
    const VirtualScreen& scrolled = m.keys.frames[1];
    EXPECT_EQ(scrolled.view().top, 23);
    for (const int columns : {60, 80}) {
        Renderer renderer;
        console_test::TermSim sim(columns, 24);
        ASSERT_TRUE(sim.feed(renderer.render(scrolled, {columns, 24}))) << sim.error();
        const std::string status = sim.row_text(24);
        if (columns == 60) {
            EXPECT_EQ(status.substr(0, 25), "Needs 80 x 50, is 60 x 24") << status;
        } else {
            EXPECT_EQ(status.substr(0, 22), "Map rows 23 to 45 of 0") << status;
            EXPECT_EQ(sim.at(71, 8).glyph, U'*');  // row 30, the eighth shown
        }
        EXPECT_EQ(sim.at(6, 8).glyph, U'*');
    }
}

// The wheel scrolls by three rows where the map does not fit and leaves where it does; a click
// leaves. Neither is ever F10's key.
TEST(Map, TheWheelScrollsAShortTerminalAndAClickLeaves) {
    const int down = mouse_key({MouseAction::wheel_down, 5, 5});
    const int up = mouse_key({MouseAction::wheel_up, 5, 5});
    const int click = mouse_key({MouseAction::click, 5, 5});
    MapRun m(sample_save(), {down, down, kEnd, down, up, up, kHome, up, click});
    m.con.set_terminal_rows(25);
    m.s.c1 = kF6;
    m.run();
    const int tops[] = {0, 3, 6, 26, 26, 23, 20, 0, 0};
    ASSERT_EQ(m.keys.frames.size(), std::size(tops));
    for (std::size_t f = 0; f < std::size(tops); ++f) {
        EXPECT_EQ(m.keys.frames[f].view().top, tops[f]) << "frame " << f;
    }
    EXPECT_EQ(m.m.ct2, click);
    EXPECT_EQ(m.s.c1, kF6);

    for (const int key : {down, up, click}) {
        MapRun fits(sample_save(), {key});
        fits.s.c1 = kF6;
        fits.run();
        EXPECT_EQ(fits.keys.frames.size(), 1u);
        EXPECT_EQ(fits.m.ct2, key);
        EXPECT_EQ(fits.s.c1, kF6);
    }
}

TEST(Map, WhereTheMapFitsEveryKeyLeavesAsBefore) {
    struct Case {
        int rows;  // the terminal's (0: not known, as in a key script)
        int key;
    };
    for (const Case& c : {Case{0, kDown}, Case{50, kUp}, Case{60, kPageDown}, Case{51, kHome},
                          Case{25, 'x'}, Case{25, kF10}}) {
        MapRun m(sample_save(), {c.key});
        m.con.set_terminal_rows(c.rows);
        m.run();
        ASSERT_EQ(m.keys.frames.size(), 1u) << c.rows << " " << c.key;
        EXPECT_EQ(m.keys.frames[0].view().on, c.rows == 25) << c.rows;
        EXPECT_EQ(m.s.c1, c.key);
        EXPECT_EQ(m.screen.height(), 25);
    }
}

}  // namespace
}  // namespace tessaly
