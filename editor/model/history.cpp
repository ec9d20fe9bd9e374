/*
 * Records a change by comparing copies taken before it with the tables after it, and undoes or
 * redoes it by swapping those copies with the tables. A change runs through begin_change, then
 * keep_slot ahead of each write, then end_change. The count done splits the held changes into
 * those in effect and, behind them, those undone; a step moves that boundary by one.
 */
#include "model/history.hpp"

#include <utility>

namespace tessaly {

namespace {

// The k-th change held, counted from the oldest.
History::Change& held_change(History& h, int k) {
    // Wraps round the ring: with oldest at 1023, k = 1 gives 1024 % 1024 = 0.
    return h.changes[static_cast<std::size_t>((h.oldest + k) % kHistoryChanges)];
}
const History::Change& held_change(const History& h, int k) {
    return h.changes[static_cast<std::size_t>((h.oldest + k) % kHistoryChanges)];
}

History::Kept& kept_record(History& h, int index) {
    return h.kept[static_cast<std::size_t>(index % kHistoryRecords)];
}
const History::Kept& kept_record(const History& h, int index) {
    return h.kept[static_cast<std::size_t>(index % kHistoryRecords)];
}

// Only changes in effect are forgotten: the undone ones have gone before.
void forget_oldest(History& h) {
    const int units = held_change(h, 0).facts.units;
    h.kept_first = (h.kept_first + units) % kHistoryRecords;
    h.kept_held -= units;
    h.oldest = (h.oldest + 1) % kHistoryChanges;
    --h.held;
    --h.done;
}

// The change that `step` applies next, or none.
int next_index(const History& h, Step step) {
    // With 5 held and 3 done, undo takes index 2 and redo index 3.
    if (step == Step::undo) return h.done > 0 ? h.done - 1 : -1;
    return h.done < h.held ? h.done : -1;
}

}  // namespace

void begin_change(History& h, const Tables& t, ChangeFacts facts) {
    h.open = false;
    // open stays false here, so keep_slot and end_change then do nothing.
    if (facts.civ < 1 || facts.civ > kCivCount) return;
    h.open = true;
    h.next = {};
    h.next.facts = facts;
    h.next.counters = t.grids[facts.civ].grid;
    h.before_count = 0;
}

void keep_slot(History& h, const Tables& t, int slot) {
    if (!h.open || h.before_count >= kSlotsPerCiv || slot < 1 || slot > kUnitSlots) return;
    h.before[static_cast<std::size_t>(h.before_count++)] = {static_cast<std::uint16_t>(slot),
                                                            t.units[slot].tab};
}

std::optional<ChangeFacts> end_change(History& h, const Tables& t) {
    if (!h.open) return std::nullopt;
    h.open = false;
    int changed = 0;
    for (int i = 0; i < h.before_count; ++i) {
        // Copied out first, because the records that differ are packed to the front of the same
        // array; changed never passes i.
        const History::Kept k = h.before[static_cast<std::size_t>(i)];
        if (k.tab != t.units[k.slot].tab) h.before[static_cast<std::size_t>(changed++)] = k;
    }
    if (changed == 0 && h.next.counters == t.grids[h.next.facts.civ].grid) return std::nullopt;

    // held drops first, so that it is then the index of the newest undone change.
    while (h.held > h.done) {
        --h.held;
        h.kept_held -= held_change(h, h.held).facts.units;
    }
    while (h.held > 0 && (h.held == kHistoryChanges || h.kept_held + changed > kHistoryRecords)) {
        forget_oldest(h);
    }
    History::Change& c = held_change(h, h.held);
    c = h.next;
    c.facts.units = changed;
    // Taken before kept_held grows: the first free record, right behind the newest kept one.
    c.first = (h.kept_first + h.kept_held) % kHistoryRecords;
    for (int i = 0; i < changed; ++i)
        kept_record(h, c.first + i) = h.before[static_cast<std::size_t>(i)];
    h.kept_held += changed;
    ++h.held;
    ++h.done;
    ++h.unsaved;
    return c.facts;
}

std::optional<ChangeFacts> next_change(const History& h, Step step) {
    const int k = next_index(h, step);
    if (k < 0) return std::nullopt;
    return held_change(h, k).facts;
}

bool empties_slot(const History& h, Step step, int slot) {
    const int k = next_index(h, step);
    if (k < 0) return false;
    const History::Change& c = held_change(h, k);
    // The kept record is what the step would put back; a slot the change did not touch gives
    // false, even if it is empty now.
    for (int i = 0; i < c.facts.units; ++i) {
        const History::Kept& kept = kept_record(h, c.first + i);
        if (kept.slot == slot) return kept.tab[kUnitTypeByte] == kEmptyType;
    }
    return false;
}

std::optional<ChangeFacts> apply_step(History& h, Tables& t, Step step) {
    const int k = next_index(h, step);
    if (k < 0) return std::nullopt;
    History::Change& c = held_change(h, k);
    // Relies on each slot being kept once per change: with a slot kept twice, a redo would end by
    // swapping the old record back in.
    for (int i = 0; i < c.facts.units; ++i) {
        History::Kept& kept = kept_record(h, c.first + i);
        std::swap(kept.tab, t.units[kept.slot].tab);
    }
    std::swap(c.counters, t.grids[c.facts.civ].grid);
    if (step == Step::undo) {
        --h.done;
        --h.unsaved;
    } else {
        ++h.done;
        ++h.unsaved;
    }
    return c.facts;
}

}  // namespace tessaly
