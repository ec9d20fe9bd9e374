#include "model/history.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace tessaly {
namespace {

struct Snapshot {
    std::vector<UnitRecord> units;
    std::vector<History::Counters> counters;
    friend bool operator==(const Snapshot&, const Snapshot&) = default;
};

Snapshot snapshot(const Tables& t) {
    Snapshot s;
    for (const Unit& u : t.units) s.units.push_back(u.tab);
    for (const Wepgrid& g : t.grids) s.counters.push_back(g.grid);
    return s;
}

// One change: the X byte of `slot` set to `x`, and its civ's counter of type 0 raised.
void move_unit(History& h, Tables& t, int slot, int x) {
    begin_change(h, t, {ChangeKind::x, civ_of_slot(slot), 0});
    keep_slot(h, t, slot);
    t.units[slot].tab[kUnitXByte] = static_cast<std::uint8_t>(x);
    ++t.grids[civ_of_slot(slot)].grid[0];
    end_change(h, t);
}

TEST(History, HoldsItsChangesInTheSameMemoryAndForgetsTheOldest) {
    auto t = std::make_unique<Tables>();
    History h;
    const auto* changes = h.changes.data();
    const auto* kept = h.kept.data();
    const int total = 3 * kHistoryChanges;
    Snapshot before_held;  // the tables before the first change that stays held
    for (int k = 1; k <= total; ++k) {
        if (k == total - kHistoryChanges + 1) before_held = snapshot(*t);
        move_unit(h, *t, (k * 37) % kUnitSlots + 1, k % 200);
    }
    const Snapshot last = snapshot(*t);
    EXPECT_EQ(h.held, kHistoryChanges);
    EXPECT_EQ(h.unsaved, total);

    for (int k = 0; k < kHistoryChanges; ++k) ASSERT_TRUE(apply_step(h, *t, Step::undo));
    EXPECT_EQ(snapshot(*t), before_held);
    EXPECT_FALSE(apply_step(h, *t, Step::undo));
    // The forgotten changes are still changes a quit would lose.
    EXPECT_EQ(h.unsaved, total - kHistoryChanges);

    for (int k = 0; k < kHistoryChanges; ++k) ASSERT_TRUE(apply_step(h, *t, Step::redo));
    EXPECT_EQ(snapshot(*t), last);
    EXPECT_FALSE(apply_step(h, *t, Step::redo));
    EXPECT_EQ(h.changes.data(), changes);
    EXPECT_EQ(h.kept.data(), kept);
    EXPECT_EQ(h.changes.size(), static_cast<std::size_t>(kHistoryChanges));
    EXPECT_EQ(h.kept.size(), static_cast<std::size_t>(kHistoryRecords));
}

TEST(History, KeepsOnlyWhatChangedAndANewChangeEndsTheRedo) {
    auto t = std::make_unique<Tables>();
    t->units[10].tab[kUnitTypeByte] = 4;
    t->units[11].tab[kUnitTypeByte] = 4;
    t->units[12].tab[kUnitTypeByte] = 7;
    History h;

    // A change that wrote what was there already is none.
    begin_change(h, *t, {ChangeKind::home, 1, 4});
    keep_slot(h, *t, 10);
    t->units[10].tab[kUnitHomeByte] = t->units[10].tab[kUnitHomeByte];
    EXPECT_FALSE(end_change(h, *t));
    EXPECT_FALSE(next_change(h, Step::undo));

    // A group delete keeps the three records it was given, and two of them changed.
    const Snapshot before = snapshot(*t);
    begin_change(h, *t, {ChangeKind::deleted_group, 1, 4});
    for (int slot : {10, 11, 12}) keep_slot(h, *t, slot);
    t->units[10].tab[kUnitTypeByte] = kEmptyType;
    t->units[11].tab[kUnitTypeByte] = kEmptyType;
    t->grids[1].grid[counter_byte(4)] -= 2;
    const auto done = end_change(h, *t);
    ASSERT_TRUE(done);
    EXPECT_EQ(done->units, 2);
    EXPECT_EQ(h.kept_held, 2);
    const Snapshot deleted = snapshot(*t);

    EXPECT_FALSE(empties_slot(h, Step::redo, 10));  // nothing undone yet
    EXPECT_FALSE(empties_slot(h, Step::undo, 10));
    ASSERT_EQ(apply_step(h, *t, Step::undo), done);
    EXPECT_EQ(snapshot(*t), before);
    EXPECT_TRUE(empties_slot(h, Step::redo, 11));
    EXPECT_FALSE(empties_slot(h, Step::redo, 12));
    ASSERT_EQ(apply_step(h, *t, Step::redo), done);
    EXPECT_EQ(snapshot(*t), deleted);
    ASSERT_TRUE(apply_step(h, *t, Step::undo));

    // Something else done: what was undone is gone for good.
    move_unit(h, *t, 12, 9);
    EXPECT_FALSE(next_change(h, Step::redo));
    EXPECT_EQ(h.held, 1);
    EXPECT_EQ(h.kept_held, 1);
    EXPECT_EQ(h.unsaved, 1);
    ASSERT_TRUE(apply_step(h, *t, Step::undo));
    EXPECT_EQ(snapshot(*t), before);
    EXPECT_EQ(h.unsaved, 0);
}

}  // namespace
}  // namespace tessaly
