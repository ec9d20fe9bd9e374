// When F2 on the civ screen and F5 in the unit form add nothing: a new unit takes the last gap
// between the civ's units, or the slot after its last one, and the message says that there is
// no slot after it, however many free slots lie before its first unit.

#include <gtest/gtest.h>

#include "harness.hpp"

namespace screens_test {
namespace {

constexpr int kFreeSlotCiv = 3;  // row 3 of the civ list
const int kFreeSlotX5 = first_slot(kFreeSlotCiv);

std::vector<int> from_to(int first, int last) {
    std::vector<int> v;
    for (int k = first; k <= last; ++k) v.push_back(k);
    return v;
}

struct Layout {
    const char* name;
    std::vector<int> live;  // the civ's live units, civ-relative
    int added;              // where a new unit goes, 0 for nowhere: the message shows
};

const Layout kLayouts[] = {
    {"no unit", {}, 1},
    {"one unit, in slot 127", {127}, 128},
    {"units in slots 1 and 128", {1, 128}, 2},
    {"one unit, in slot 128", {128}, 0},
    {"units in slots 2 to 128", from_to(2, 128), 0},
    {"every slot", from_to(1, 128), 0},
};

SaveImage with_units(const std::vector<int>& live) {
    SaveImage img;
    for (const int k : live) img.unit(kFreeSlotX5 + k - 1, 2, k % kMapWidth, 4);
    return img;
}

// The message row's text from `left`, blanks at its end dropped.
std::string message(const VirtualScreen& s, int left) {
    return trimmed(s, left, 18, 80);
}

TEST(FreeSlot, F2AddsWhereTheRuleSaysOrSaysThereIsNoSlotAfterTheLastUnit) {
    for (const Layout& c : kLayouts) {
        SCOPED_TRACE(c.name);
        Harness h(with_units(c.live));
        const auto units = units_of(h.t());
        ASSERT_FALSE(h.run({kDown, kDown, kF2}));
        const VirtualScreen& after = h.frame(3);
        if (c.added == 0) {
            EXPECT_EQ(message(after, 8), kNoFreeSlotText);
            EXPECT_EQ(after.text(12, 5, 10), "SELECT CIV");
            EXPECT_TRUE(units_of(h.t()) == units);
        } else {
            // The new unit's form, with nothing on its warning row.
            EXPECT_EQ(message(after, 14), "");
            EXPECT_EQ(h.s().form.x4, kFreeSlotX5 + c.added - 1);
            EXPECT_EQ(h.unit(kFreeSlotX5 + c.added - 1)[kUnitTypeByte], 0);
        }
    }
}

TEST(FreeSlot, F5InTheFormFollowsTheSameRuleWithTheSameText) {
    for (const Layout& c : kLayouts) {
        if (c.live.empty()) continue;  // no unit to open a form on
        SCOPED_TRACE(c.name);
        Harness h(with_units(c.live));
        const auto units = units_of(h.t());
        const int first = kFreeSlotX5 + c.live.front() - 1;
        // The civ's unit list, its first unit's form, F5.
        ASSERT_FALSE(h.run({kDown, kDown, kEnter, kEnter, kF5}));
        const VirtualScreen& after = h.frame(5);
        if (c.added == 0) {
            EXPECT_EQ(message(after, 14), kNoFreeSlotText);
            EXPECT_EQ(h.s().form.x4, first);
            for (int slot = 1; slot <= kUnitSlots; ++slot) {
                if (slot != first) {
                    EXPECT_EQ(h.unit(slot), units[slot]) << slot;
                }
            }
        } else {
            // The copy's form.
            EXPECT_EQ(message(after, 14), "");
            EXPECT_EQ(h.s().form.x4, kFreeSlotX5 + c.added - 1);
            EXPECT_EQ(h.unit(kFreeSlotX5 + c.added - 1), h.unit(first));
        }
    }
}

}  // namespace
}  // namespace screens_test
