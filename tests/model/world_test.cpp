#include "model/world.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "model/savegame.hpp"
#include "samplegame.hpp"

namespace tessaly {
namespace {

using Kind = Occupant::Kind;

std::unique_ptr<Tables> loaded_on_heap(const SaveImage& img) {
    auto t = std::make_unique<Tables>();
    load_image(*t, img.bytes());
    return t;
}

// The load and the map mark the same records on their own scales, and each is read back by
// the scale the grid holds: the same occupants either way, whatever the marks' size.
TEST(Occupancy, EachScaleDecodesToTheSameOccupants) {
    SaveImage img;
    img.city(0, 3, 4, 0, 0).city(1, 6, 6, 7, 0).unit(first_slot(5), 0, 1, 1);
    img.city(2, 9, 9, 1, 0).unit(first_slot(6), 0, 12, 9);
    auto t = loaded_on_heap(img);
    const struct {
        int x, y;
        Occupant o;
    } cases[] = {{3, 4, {Kind::city, 1}}, {6, 6, {Kind::city, 8}}, {1, 1, {Kind::unit, 5}},
                 {9, 9, {Kind::city, 2}}, {12, 9, {Kind::unit, 6}}, {0, 0, {}},
                 {80, 4, {}},             {3, 50, {}},             {-1, 0, {}}};
    EXPECT_EQ(t->world.scale(), CityScale::load);
    for (const auto& c : cases) EXPECT_EQ(t->world.occupant(c.x, c.y), c.o) << c.x << "," << c.y;
    EXPECT_EQ(t->world[6][6], 800);

    rebuild_occupancy(*t);
    EXPECT_EQ(t->world.scale(), CityScale::map);
    for (const auto& c : cases) EXPECT_EQ(t->world.occupant(c.x, c.y), c.o) << c.x << "," << c.y;
    EXPECT_EQ(t->world[6][6], 80);
}

// The load marks cities before units, the map units before cities: who wins a shared square.
TEST(Occupancy, TheLoadLetsAUnitWinTheMapACity) {
    SaveImage img;
    img.city(0, 5, 5, 2, 0).unit(first_slot(4), 0, 5, 5);
    auto t = loaded_on_heap(img);
    EXPECT_EQ(t->world.occupant(5, 5), (Occupant{Kind::unit, 4}));
    rebuild_occupancy(*t);
    EXPECT_EQ(t->world.occupant(5, 5), (Occupant{Kind::city, 3}));
}

// The rebuild starts from an empty grid: a unit deleted or moved since the load leaves no mark.
TEST(Occupancy, TheRebuildForgetsOldMarks) {
    SaveImage img;
    img.unit(first_slot(2), 0, 10, 10).unit(first_slot(2) + 1, 0, 11, 11);
    auto t = loaded_on_heap(img);
    t->units[first_slot(2)].tab[kUnitTypeByte] = kEmptyType;
    t->units[first_slot(2) + 1].tab[kUnitXByte] = 20;
    rebuild_occupancy(*t);
    EXPECT_EQ(t->world.occupant(10, 10), Occupant{});
    EXPECT_EQ(t->world.occupant(11, 11), Occupant{});
    EXPECT_EQ(t->world.occupant(20, 11), (Occupant{Kind::unit, 2}));
}

}  // namespace
}  // namespace tessaly
